#pragma once
// Reading the character data tables: a blocking load of a whole file into
// bytes, and the log line of a table that is missing or cut. Every table is
// outside data: its readers check each count, length and offset against the
// bytes that are there.
#include <cstdint>
#include <vector>

#include "sdk/crt/byte_order.h"

namespace chardata
{

enum class LoadResult
{
    NoLoader, // there is no file loader
    Missing,  // the loader reported the file missing (or empty)
    Loaded,
};

// Loads the data name at once into the bytes.
LoadResult LoadWholeFile(const char* pcDataName, std::vector<uint8_t>& kBytes);

// Writes a line of the character data's log ("<table>: <text>").
void DataLog(const char* pcTable, const char* pcFormat, ...);

// Reads an 8-bit length and that many bytes of text (no terminator) into
// a string; false when the bytes are not there.
bool ReadShortText(crt::LeReader& kReader, std::vector<char>& kOut, bool bSignedLength);

} // namespace chardata
