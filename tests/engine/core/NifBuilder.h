/*
 * Assembles scene-file byte images in memory. V packs a four-part version into one integer so
 * versions compare in order. Bytes appends values in a chosen byte order. NifBuilder gathers the
 * class table, objects, the string table, groups and the top list, and Build writes the header in
 * little-endian order and the rest in the file's byte order. Usage order: take a sink from Body,
 * fill it, Add it under a class name, set top, then Build. Build includes or omits sections
 * according to the version thresholds.
 */
#pragma once
// Builds scene-file bytes for tests straight from the file layout: header
// line, version, endian byte, user version, object count, class table,
// class index per object, body sizes, string table, groups, bodies and the
// top-object footer. Every part can be left out or overridden so tests can
// make lying and truncated files.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace niftest
{
// Each part takes one byte, so parts must be below 256; for example V(20,3,0,9) is 0x14030009,
// which compares greater than V(20,2,0,5).
constexpr uint32_t V(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// Little- or big-endian byte sink.
class Bytes
{
public:
    // Little-endian unless asked otherwise; the order applies to every multi-byte write through
    // Put.
    explicit Bytes(bool bBig = false) : m_bBig(bBig) {}
    std::vector<uint8_t> data;

    Bytes& U8(uint8_t v)
    {
        data.push_back(v);
        return *this;
    }
    Bytes& U16(uint16_t v) { return Put(v, 2); }
    Bytes& U32(uint32_t v) { return Put(v, 4); }
    Bytes& I32(int32_t v) { return Put(static_cast<uint32_t>(v), 4); }
    // memcpy copies the float's bit pattern into an integer without type-punning through pointers,
    // so the exact IEEE bits are written in the sink's byte order.
    Bytes& F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return Put(v, 4);
    }
    // u32 length, then the characters.
    Bytes& Str(const std::string& s)
    {
        U32(static_cast<uint32_t>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    // No length prefix, unlike Str; used for the newline-terminated header line.
    Bytes& Raw(const std::string& s)
    {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& Append(const std::vector<uint8_t>& v)
    {
        data.insert(data.end(), v.begin(), v.end());
        return *this;
    }

private:
    // Takes the low n bytes of v; for example U16(0x1234) writes 34 12 little-endian and 12 34
    // big-endian.
    Bytes& Put(uint64_t v, int n)
    {
        for (int i = 0; i < n; i++)
        {
            int shift = m_bBig ? (n - 1 - i) * 8 : i * 8;
            data.push_back(static_cast<uint8_t>(v >> shift));
        }
        return *this;
    }
    bool m_bBig;
};

struct NifBuilder
{
    // The default version clears all three version thresholds below, so every optional section is
    // written.
    uint32_t version = V(20, 3, 0, 9);
    std::string headerLine = "Scene File Format, Version 20.3.0.9\n";
    uint32_t userVersion = 0;
    bool bigEndian = false;
    // When set, the header claims this object count instead of the real one.
    std::optional<uint32_t> objectCountOverride;

    struct Object
    {
        uint16_t classIndex;
        bool skippable;
        std::vector<uint8_t> body;
        // When set, replaces the body's true length in the size table.
        std::optional<uint32_t> sizeOverride;
    };
    std::vector<std::string> classes;
    std::vector<Object> objects;
    std::vector<std::string> strings;
    // When set, replaces the computed longest-string length in the string table header.
    std::optional<uint32_t> longestOverride;
    std::vector<uint32_t> groups;
    std::vector<uint32_t> top;

    bool HasEndianByte() const { return version >= V(20, 0, 0, 3); }
    bool HasSizes() const { return version >= V(20, 2, 0, 5); }
    bool HasStrings() const { return version >= V(20, 1, 0, 1); }

    // A body sink in the file's byte order.
    Bytes Body() const { return Bytes(bigEndian); }

    // Interns a class name: returns the existing index for a repeated name, otherwise appends it;
    // names are matched by linear search.
    uint16_t Class(const std::string& name)
    {
        for (size_t i = 0; i < classes.size(); i++)
            if (classes[i] == name)
                return static_cast<uint16_t>(i);
        classes.push_back(name);
        return static_cast<uint16_t>(classes.size() - 1);
    }
    // Copies the body bytes at call time, so later writes to the same Bytes do not reach the
    // object; returns the index used by links and by top.
    uint32_t Add(const std::string& className, const Bytes& body, bool skippable = false)
    {
        objects.push_back({Class(className), skippable, body.data, std::nullopt});
        return static_cast<uint32_t>(objects.size() - 1);
    }
    // Interns s in the string table the same way Class interns names.
    uint32_t String(const std::string& s)
    {
        for (size_t i = 0; i < strings.size(); i++)
            if (strings[i] == s)
                return static_cast<uint32_t>(i);
        strings.push_back(s);
        return static_cast<uint32_t>(strings.size() - 1);
    }
    // A name field as the version writes it: table index or inline text.
    void Name(Bytes& b, const std::string& s)
    {
        // With a string table an empty name is written as 0xFFFFFFFF and not interned; otherwise
        // the text is inlined with its length prefix.
        if (HasStrings())
            b.U32(s.empty() ? 0xFFFFFFFF : String(s));
        else
            b.Str(s);
    }

    std::vector<uint8_t> Build() const
    {
        // The header sink is always little-endian, whatever bigEndian says; only the part after it
        // follows the file's order.
        Bytes head(false);
        head.Raw(headerLine);
        head.U32(version);
        if (HasEndianByte())
            head.U8(bigEndian ? 0 : 1);
        head.U32(userVersion);
        head.U32(objectCountOverride ? *objectCountOverride
                                     : static_cast<uint32_t>(objects.size()));

        Bytes b(bigEndian);
        b.U16(static_cast<uint16_t>(classes.size()));
        for (const std::string& c : classes)
            b.Str(c);
        for (const Object& o : objects)
        {
            uint16_t index = o.classIndex;
            // The high bit marks an object as skippable, but only when the file has a size table;
            // older files never get the bit.
            if (o.skippable && HasSizes())
                index |= 0x8000;
            b.U16(index);
        }
        if (HasSizes())
            for (const Object& o : objects)
                b.U32(o.sizeOverride ? *o.sizeOverride : static_cast<uint32_t>(o.body.size()));
        if (HasStrings())
        {
            uint32_t longest = 0;
            for (const std::string& s : strings)
                longest = std::max<uint32_t>(longest, static_cast<uint32_t>(s.size()));
            b.U32(static_cast<uint32_t>(strings.size()));
            // The longest length is computed from the stored strings unless overridden.
            b.U32(longestOverride ? *longestOverride : longest);
            for (const std::string& s : strings)
                b.Str(s);
        }
        b.U32(static_cast<uint32_t>(groups.size()));
        for (uint32_t g : groups)
            b.U32(g);
        for (const Object& o : objects)
            b.Append(o.body);
        b.U32(static_cast<uint32_t>(top.size()));
        for (uint32_t t : top)
            b.U32(t);
        // The header comes first, then the byte-order-dependent remainder.
        head.Append(b.data);
        return head.data;
    }
};
} // namespace niftest
