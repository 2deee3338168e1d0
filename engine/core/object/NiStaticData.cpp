/*
 * Provides the engine-wide state that exists before any object: a fixed set of critical sections,
 * a block of derived float constants, and a static table of class names with their base names.
 * Each of these is built lazily inside a function-local static, so the first caller pays for
 * construction and later callers share the same instance. Class lookups go through a name index
 * built once over the table. NiClassTreeIsKindOf climbs base links through that index. The library
 * registration walks a fixed slot order and keeps one counter per slot across calls.
 */
#include "engine/core/object/NiStaticData.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

// Every caller asking for the same id gets the same critical section, so code in different
// libraries that names one id is serialised on one lock.
NiCriticalSection& NiGetEngineLock(NiEngineLockId eLock)
{
    // The array is a function-local static, so it is constructed on the first call from any thread
    // and lives until program exit; there is one lock per enumerator below NI_LOCK_COUNT.
    static NiCriticalSection s_akLocks[NI_LOCK_COUNT];
    // An id at or beyond NI_LOCK_COUNT does not index past the array; it falls back to slot 0, the
    // node-pool lock, so such a caller shares that lock with the node pool.
    return s_akLocks[eLock < NI_LOCK_COUNT ? uint32_t(eLock) : 0u];
}

// Returns one shared, read-only block of constants; the lambda runs once, on the first call, and
// every later call returns the same reference.
const NiStaticConstants& NiGetStaticConstants()
{
    static const NiStaticConstants s_kConstants = []
    {
        // Value-initialising with {} zeroes every member first, so m_afZeroVector and every
        // component not set below is 0.0f.
        NiStaticConstants k{};
        k.m_fSqrtMaxFloat = std::sqrt(FLT_MAX);
        // Both invalid-quaternion arrays get -FLT_MAX in all four components; the chained
        // assignment writes the same value to B and then to A.
        for (int i = 0; i < 4; i++)
            k.m_afInvalidQuatA[i] = k.m_afInvalidQuatB[i] = -FLT_MAX;
        k.m_fOneTwentieth = 1.0f / 20.0f;
        // Only component 0 is set here, giving (1, 0, 0, 0); the other three were zeroed by the
        // initialiser.
        k.m_afQuatIdentityW[0] = 1.0f;
        // Only the last component is set, giving (0, 0, 0, 1), the identity with w stored last.
        k.m_afQuatIdentityLast[3] = 1.0f;
        // Indices 0, 4 and 8 are the diagonal of the three 3-float rotation rows, so the rotation
        // is the identity; indices 9 to 11, the translation, stay zero.
        k.m_afPhysicsIdentity[0] = k.m_afPhysicsIdentity[4] = k.m_afPhysicsIdentity[8] = 1.0f;
        return k;
    }();
    return s_kConstants;
}

namespace
{
// Each entry is a class record name and its base's name, with null marking a root. Roots come
// first, then children grouped under their base. A name used as a base should also appear as an
// entry of its own, or NiClassTreeIsKindOf stops climbing at it. Nested names such as
// "NiShader::NiShaderInstanceDescriptor" are stored whole and compared as plain strings.
const NiClassTreeEntry g_akClassTree[] = {
    {"NiD3D102DBufferData", nullptr},
    {"NiDX92DBufferData", nullptr},
    {"NiGPUProgram", nullptr},
    {"NiGPUProgramCache", nullptr},
    {"NiInputDevice", nullptr},
    {"NiInputSystem", nullptr},
    {"NiInputSystem::CreateParams", nullptr},
    {"NiMaterial", nullptr},
    {"NiMaterialNode", nullptr},
    {"NiObject", nullptr},
    {"NiRenderClick", nullptr},
    {"NiRenderClickValidator", nullptr},
    {"NiRenderListProcessor", nullptr},
    {"NiRenderStep", nullptr},
    {"NiRenderView", nullptr},
    {"NiShader", nullptr},
    {"NiShader::NiShaderInstanceDescriptor", nullptr},
    {"NiShadowClickGenerator", nullptr},
    {"NiShadowMap", nullptr},
    {"NiShadowTechnique", nullptr},
    {"Ni2DBuffer", "NiObject"},
    {"NiAVObjectPalette", "NiObject"},
    {"NiAccumulator", "NiObject"},
    {"NiAdditionalGeometryData", "NiObject"},
    {"NiBSplineBasisData", "NiObject"},
    {"NiBSplineData", "NiObject"},
    {"NiBoolData", "NiObject"},
    {"NiCollisionObject", "NiObject"},
    {"NiColorData", "NiObject"},
    {"NiControllerSequence", "NiObject"},
    {"NiExtraData", "NiObject"},
    {"NiFloatData", "NiObject"},
    {"NiGeometryData", "NiObject"},
    {"NiInterpolator", "NiObject"},
    {"NiLODData", "NiObject"},
    {"NiMorphData", "NiObject"},
    {"NiObjectNET", "NiObject"},
    {"NiPSysCollider", "NiObject"},
    {"NiPSysEmitterCtlrData", "NiObject"},
    {"NiPSysModifier", "NiObject"},
    {"NiPalette", "NiObject"},
    {"NiPersistentSrcTextureRendererData", "NiObject"},
    {"NiPhysXActorDesc", "NiObject"},
    {"NiPhysXBodyDesc", "NiObject"},
    {"NiPhysXClothDesc", "NiObject"},
    {"NiPhysXClothMesh", "NiObject"},
    {"NiPhysXConvexMesh", "NiObject"},
    {"NiPhysXDest", "NiObject"},
    {"NiPhysXJointDesc", "NiObject"},
    {"NiPhysXMaterialDesc", "NiObject"},
    {"NiPhysXMeshDesc", "NiObject"},
    {"NiPhysXPropDesc", "NiObject"},
    {"NiPhysXSDKDesc", "NiObject"},
    {"NiPhysXSceneDesc", "NiObject"},
    {"NiPhysXShapeDesc", "NiObject"},
    {"NiPhysXSrc", "NiObject"},
    {"NiPhysXTriangleMesh", "NiObject"},
    {"NiPixelData", "NiObject"},
    {"NiPosData", "NiObject"},
    {"NiRenderTargetGroup", "NiObject"},
    {"NiRenderer", "NiObject"},
    {"NiRotData", "NiObject"},
    {"NiScreenPolygon", "NiObject"},
    {"NiScreenTexture", "NiObject"},
    {"NiShaderDeclaration", "NiObject"},
    {"NiShadowGenerator", "NiObject"},
    {"NiSkinData", "NiObject"},
    {"NiSkinInstance", "NiObject"},
    {"NiSkinPartition", "NiObject"},
    {"NiStringPalette", "NiObject"},
    {"NiTask", "NiObject"},
    {"NiTaskManager", "NiObject"},
    {"NiTimeController", "NiObject"},
    {"NiTransformData", "NiObject"},
    {"NiAVObject", "NiObjectNET"},
    {"NiPhysXProp", "NiObjectNET"},
    {"NiPhysXScene", "NiObjectNET"},
    {"NiProperty", "NiObjectNET"},
    {"NiTexture", "NiObjectNET"},
    {"NiCamera", "NiAVObject"},
    {"NiDynamicEffect", "NiAVObject"},
    {"NiGeometry", "NiAVObject"},
    {"NiNode", "NiAVObject"},
    {"NiPortal", "NiAVObject"},
    {"NiBSPNode", "NiNode"},
    {"NiBillboardNode", "NiNode"},
    {"NiOldWall", "NiNode"},
    {"NiRoom", "NiNode"},
    {"NiRoomGroup", "NiNode"},
    {"NiSortAdjustNode", "NiNode"},
    {"NiSwitchNode", "NiNode"},
    {"RangeFadeNode", "NiNode"},
    {"NiLODNode", "NiSwitchNode"},
    {"NiScreenSpaceCamera", "NiCamera"},
    {"NiLight", "NiDynamicEffect"},
    {"NiTextureEffect", "NiDynamicEffect"},
    {"NiAmbientLight", "NiLight"},
    {"NiDirectionalLight", "NiLight"},
    {"NiPointLight", "NiLight"},
    {"NiSpotLight", "NiPointLight"},
    {"NiLines", "NiGeometry"},
    {"NiParticles", "NiGeometry"},
    {"NiTriBasedGeom", "NiGeometry"},
    {"NiTriShape", "NiTriBasedGeom"},
    {"NiTriStrips", "NiTriBasedGeom"},
    {"NiScreenElements", "NiTriShape"},
    {"NiScreenGeometry", "NiTriShape"},
    {"SpeedTreeTriShape", "NiTriShape"},
    {"SpeedTreeTriStrips", "NiTriStrips"},
    {"FontCustomGeometry", "NiScreenElements"},
    {"NiParticleSystem", "NiParticles"},
    {"NiMeshParticleSystem", "NiParticleSystem"},
    {"NiLinesData", "NiGeometryData"},
    {"NiParticlesData", "NiGeometryData"},
    {"NiTriBasedGeomData", "NiGeometryData"},
    {"NiTriShapeData", "NiTriBasedGeomData"},
    {"NiTriStripsData", "NiTriBasedGeomData"},
    {"NiScreenElementsData", "NiTriShapeData"},
    {"NiScreenGeometryData", "NiTriShapeData"},
    {"NiTriShapeDynamicData", "NiTriShapeData"},
    {"NiPSysData", "NiParticlesData"},
    {"NiMeshPSysData", "NiPSysData"},
    {"NiAlphaProperty", "NiProperty"},
    {"NiDitherProperty", "NiProperty"},
    {"NiFogProperty", "NiProperty"},
    {"NiMaterialProperty", "NiProperty"},
    {"NiRendererSpecificProperty", "NiProperty"},
    {"NiShadeProperty", "NiProperty"},
    {"NiSpecularProperty", "NiProperty"},
    {"NiStencilProperty", "NiProperty"},
    {"NiTexturingProperty", "NiProperty"},
    {"NiVertexColorProperty", "NiProperty"},
    {"NiWireframeProperty", "NiProperty"},
    {"NiZBufferProperty", "NiProperty"},
    {"NiD3D10Direct3DTexture", "NiTexture"},
    {"NiDX9Direct3DTexture", "NiTexture"},
    {"NiDynamicTexture", "NiTexture"},
    {"NiRenderedTexture", "NiTexture"},
    {"NiSourceTexture", "NiTexture"},
    {"NiRenderedCubeMap", "NiRenderedTexture"},
    {"NiSourceCubeMap", "NiSourceTexture"},
    {"NiBinaryExtraData", "NiExtraData"},
    {"NiBooleanExtraData", "NiExtraData"},
    {"NiColorExtraData", "NiExtraData"},
    {"NiFloatExtraData", "NiExtraData"},
    {"NiFloatsExtraData", "NiExtraData"},
    {"NiIntegerExtraData", "NiExtraData"},
    {"NiIntegersExtraData", "NiExtraData"},
    {"NiSCMExtraData", "NiExtraData"},
    {"NiStringExtraData", "NiExtraData"},
    {"NiStringsExtraData", "NiExtraData"},
    {"NiSwitchStringExtraData", "NiExtraData"},
    {"NiTextKeyExtraData", "NiExtraData"},
    {"NiVectorExtraData", "NiExtraData"},
    {"NiVertWeightsExtraData", "NiExtraData"},
    {"NiRangeLODData", "NiLODData"},
    {"NiScreenLODData", "NiLODData"},
    {"NiDefaultAVObjectPalette", "NiAVObjectPalette"},
    {"CCullingSorter", "NiAccumulator"},
    {"NiBackToFrontAccumulator", "NiAccumulator"},
    {"NiAlphaAccumulator", "NiBackToFrontAccumulator"},
    {"NiDepthStencilBuffer", "Ni2DBuffer"},
    {"NiD3D10Renderer", "NiRenderer"},
    {"NiDX9Renderer", "NiRenderer"},
    {"NiDX9DepthStencilBufferData", "NiDX92DBufferData"},
    {"NiDX9Direct3DBufferData", "NiDX92DBufferData"},
    {"NiDX9OnscreenBufferData", "NiDX92DBufferData"},
    {"NiDX9TextureBufferData", "NiDX92DBufferData"},
    {"NiDX9AdditionalDepthStencilBufferData", "NiDX9DepthStencilBufferData"},
    {"NiDX9Direct3DDepthStencilBufferData", "NiDX9DepthStencilBufferData"},
    {"NiDX9ImplicitDepthStencilBufferData", "NiDX9DepthStencilBufferData"},
    {"NiDX9SwapChainDepthStencilBufferData", "NiDX9DepthStencilBufferData"},
    {"NiDX9ImplicitBufferData", "NiDX9OnscreenBufferData"},
    {"NiDX9SwapChainBufferData", "NiDX9OnscreenBufferData"},
    {"NiD3D10DepthStencilBufferData", "NiD3D102DBufferData"},
    {"NiD3D10RenderTargetBufferData", "NiD3D102DBufferData"},
    {"NiD3D10SwapChainBufferData", "NiD3D10RenderTargetBufferData"},
    {"NiDX9PersistentSrcTextureRendererData", "NiPersistentSrcTextureRendererData"},
    {"NiClickRenderStep", "NiRenderStep"},
    {"PostProcessEffect", "NiRenderStep"},
    {"PostProcessManager", "NiRenderStep"},
    {"NiDefaultClickRenderStep", "NiClickRenderStep"},
    {"NiScreenTextureRenderClick", "NiRenderClick"},
    {"NiViewRenderClick", "NiRenderClick"},
    {"NiVisualTrackerRenderClick", "NiRenderClick"},
    {"NiShadowRenderClick", "NiViewRenderClick"},
    {"NiShadowClickValidator", "NiRenderClickValidator"},
    {"NiAccumulatorProcessor", "NiRenderListProcessor"},
    {"NiMaterialSwapProcessor", "NiRenderListProcessor"},
    {"Ni2DRenderView", "NiRenderView"},
    {"Ni3DRenderView", "NiRenderView"},
    {"NiScreenFillingRenderView", "NiRenderView"},
    {"NiShadowCubeMap", "NiShadowMap"},
    {"NiVSMShadowTechnique", "NiShadowTechnique"},
    {"NiDefaultShadowClickGenerator", "NiShadowClickGenerator"},
    {"NiFragmentMaterial", "NiMaterial"},
    {"NiSingleShaderMaterial", "NiMaterial"},
    {"CustomNiFragmentMaterial", "NiFragmentMaterial"},
    {"NiDirectionalShadowWriteMaterial", "NiFragmentMaterial"},
    {"NiPointShadowWriteMaterial", "NiFragmentMaterial"},
    {"NiSpotShadowWriteMaterial", "NiFragmentMaterial"},
    {"NiStandardMaterial", "NiFragmentMaterial"},
    {"NiVSMBlurMaterial", "NiFragmentMaterial"},
    {"CColorDepthMaterial", "NiStandardMaterial"},
    {"FontCustomMaterial", "NiStandardMaterial"},
    {"UIMaterial", "NiStandardMaterial"},
    {"NiMaterialFragmentNode", "NiMaterialNode"},
    {"NiMaterialResourceConsumerNode", "NiMaterialNode"},
    {"NiMaterialResourceProducerNode", "NiMaterialNode"},
    {"NiD3D10ShaderInterface", "NiShader"},
    {"NiD3DShaderInterface", "NiShader"},
    {"NiFragmentShaderInstanceDescriptor", "NiShader::NiShaderInstanceDescriptor"},
    {"NiD3DShader", "NiD3DShaderInterface"},
    {"NiBinaryShader", "NiD3DShader"},
    {"NiD3DDefaultShader", "NiD3DShader"},
    {"NiD3DXEffectShader", "NiD3DShader"},
    {"NiDX9ErrorShader", "NiD3DShader"},
    {"NiDX9FragmentShader", "NiD3DShader"},
    {"FontCustomShader", "NiDX9FragmentShader"},
    {"NiDX9ShadowWriteShader", "NiDX9FragmentShader"},
    {"NiD3D10ShaderProgram", "NiGPUProgram"},
    {"NiD3DShaderProgram", "NiGPUProgram"},
    {"NiD3DPixelShader", "NiD3DShaderProgram"},
    {"NiD3DVertexShader", "NiD3DShaderProgram"},
    {"NiD3DHLSLPixelShader", "NiD3DPixelShader"},
    {"NiD3DHLSLVertexShader", "NiD3DVertexShader"},
    {"NiD3D10Shader", "NiD3D10ShaderInterface"},
    {"NiD3D10BinaryShader", "NiD3D10Shader"},
    {"NiD3D10ErrorShader", "NiD3D10Shader"},
    {"NiD3D10FragmentShader", "NiD3D10Shader"},
    {"NiD3D10ShadowWriteShader", "NiD3D10FragmentShader"},
    {"NiD3D10GeometryShader", "NiD3D10ShaderProgram"},
    {"NiD3D10PixelShader", "NiD3D10ShaderProgram"},
    {"NiD3D10VertexShader", "NiD3D10ShaderProgram"},
    {"NiBoneLODController", "NiTimeController"},
    {"NiControllerManager", "NiTimeController"},
    {"NiFloatController", "NiTimeController"},
    {"NiInterpController", "NiTimeController"},
    {"NiLookAtController", "NiTimeController"},
    {"NiPSysResetOnLoopCtlr", "NiTimeController"},
    {"NiPSysUpdateCtlr", "NiTimeController"},
    {"NiPathController", "NiTimeController"},
    {"NiShaderTimeController", "NiTimeController"},
    {"NiTimeSyncController", "NiShaderTimeController"},
    {"NiRollController", "NiFloatController"},
    {"NiGeomMorpherController", "NiInterpController"},
    {"NiMultiTargetTransformController", "NiInterpController"},
    {"NiSingleInterpController", "NiInterpController"},
    {"FacialNiMultiTargetTransformController", "NiMultiTargetTransformController"},
    {"NiBoolInterpController", "NiSingleInterpController"},
    {"NiExtraDataController", "NiSingleInterpController"},
    {"NiFloatInterpController", "NiSingleInterpController"},
    {"NiPSysModifierCtlr", "NiSingleInterpController"},
    {"NiPoint3InterpController", "NiSingleInterpController"},
    {"NiTransformController", "NiSingleInterpController"},
    {"NiVisController", "NiBoolInterpController"},
    {"NiAlphaController", "NiFloatInterpController"},
    {"NiFlipController", "NiFloatInterpController"},
    {"NiLightDimmerController", "NiFloatInterpController"},
    {"NiTextureTransformController", "NiFloatInterpController"},
    {"NiLightColorController", "NiPoint3InterpController"},
    {"NiMaterialColorController", "NiPoint3InterpController"},
    {"NiColorExtraDataController", "NiExtraDataController"},
    {"NiFloatExtraDataController", "NiExtraDataController"},
    {"NiFloatsExtraDataController", "NiExtraDataController"},
    {"NiFloatsExtraDataPoint3Controller", "NiExtraDataController"},
    {"NiBSplineInterpolator", "NiInterpolator"},
    {"NiBlendInterpolator", "NiInterpolator"},
    {"NiKeyBasedInterpolator", "NiInterpolator"},
    {"NiLookAtInterpolator", "NiInterpolator"},
    {"NiBoolInterpolator", "NiKeyBasedInterpolator"},
    {"NiColorInterpolator", "NiKeyBasedInterpolator"},
    {"NiFloatInterpolator", "NiKeyBasedInterpolator"},
    {"NiPathInterpolator", "NiKeyBasedInterpolator"},
    {"NiPoint3Interpolator", "NiKeyBasedInterpolator"},
    {"NiQuaternionInterpolator", "NiKeyBasedInterpolator"},
    {"NiTransformInterpolator", "NiKeyBasedInterpolator"},
    {"NiBoolTimelineInterpolator", "NiBoolInterpolator"},
    {"NiBlendAccumTransformInterpolator", "NiBlendInterpolator"},
    {"NiBlendBoolInterpolator", "NiBlendInterpolator"},
    {"NiBlendColorInterpolator", "NiBlendInterpolator"},
    {"NiBlendFloatInterpolator", "NiBlendInterpolator"},
    {"NiBlendPoint3Interpolator", "NiBlendInterpolator"},
    {"NiBlendQuaternionInterpolator", "NiBlendInterpolator"},
    {"NiBlendTransformInterpolator", "NiBlendInterpolator"},
    {"NiBSplineColorInterpolator", "NiBSplineInterpolator"},
    {"NiBSplineFloatInterpolator", "NiBSplineInterpolator"},
    {"NiBSplinePoint3Interpolator", "NiBSplineInterpolator"},
    {"NiBSplineTransformInterpolator", "NiBSplineInterpolator"},
    {"NiBSplineCompColorInterpolator", "NiBSplineColorInterpolator"},
    {"NiBSplineCompFloatInterpolator", "NiBSplineFloatInterpolator"},
    {"NiBSplineCompPoint3Interpolator", "NiBSplinePoint3Interpolator"},
    {"NiBSplineCompTransformInterpolator", "NiBSplineTransformInterpolator"},
    {"NiPSysAgeDeathModifier", "NiPSysModifier"},
    {"NiPSysBombModifier", "NiPSysModifier"},
    {"NiPSysBoundUpdateModifier", "NiPSysModifier"},
    {"NiPSysColliderManager", "NiPSysModifier"},
    {"NiPSysColorModifier", "NiPSysModifier"},
    {"NiPSysDragModifier", "NiPSysModifier"},
    {"NiPSysEmitter", "NiPSysModifier"},
    {"NiPSysFieldModifier", "NiPSysModifier"},
    {"NiPSysGravityModifier", "NiPSysModifier"},
    {"NiPSysGrowFadeModifier", "NiPSysModifier"},
    {"NiPSysMeshUpdateModifier", "NiPSysModifier"},
    {"NiPSysPositionModifier", "NiPSysModifier"},
    {"NiPSysRotationModifier", "NiPSysModifier"},
    {"NiPSysSpawnModifier", "NiPSysModifier"},
    {"NiPSysMeshEmitter", "NiPSysEmitter"},
    {"NiPSysVolumeEmitter", "NiPSysEmitter"},
    {"NiPSysBoxEmitter", "NiPSysVolumeEmitter"},
    {"NiPSysCylinderEmitter", "NiPSysVolumeEmitter"},
    {"NiPSysSphereEmitter", "NiPSysVolumeEmitter"},
    {"NiPSysAirFieldModifier", "NiPSysFieldModifier"},
    {"NiPSysDragFieldModifier", "NiPSysFieldModifier"},
    {"NiPSysGravityFieldModifier", "NiPSysFieldModifier"},
    {"NiPSysRadialFieldModifier", "NiPSysFieldModifier"},
    {"NiPSysTurbulenceFieldModifier", "NiPSysFieldModifier"},
    {"NiPSysVortexFieldModifier", "NiPSysFieldModifier"},
    {"NiPSysPlanarCollider", "NiPSysCollider"},
    {"NiPSysSphericalCollider", "NiPSysCollider"},
    {"NiPSysEmitterCtlr", "NiPSysModifierCtlr"},
    {"NiPSysModifierBoolCtlr", "NiPSysModifierCtlr"},
    {"NiPSysModifierFloatCtlr", "NiPSysModifierCtlr"},
    {"NiPSysModifierActiveCtlr", "NiPSysModifierBoolCtlr"},
    {"NiPSysAirFieldAirFrictionCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysAirFieldInheritVelocityCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysAirFieldSpreadCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysEmitterDeclinationCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysEmitterDeclinationVarCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysEmitterInitialRadiusCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysEmitterLifeSpanCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysEmitterPlanarAngleCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysEmitterPlanarAngleVarCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysEmitterSpeedCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysFieldAttenuationCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysFieldMagnitudeCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysFieldMaxDistanceCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysGravityStrengthCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysInitialRotAngleCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysInitialRotAngleVarCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysInitialRotSpeedCtlr", "NiPSysModifierFloatCtlr"},
    {"NiPSysInitialRotSpeedVarCtlr", "NiPSysModifierFloatCtlr"},
    {"NiGeomMorpherUpdateTask", "NiTask"},
    {"NiPSysUpdateTask", "NiTask"},
    {"NiParallelUpdateTaskManager::SignalTask", "NiTask"},
    {"NiParallelUpdateTaskManager", "NiTaskManager"},
    {"NiPhysXRigidBodySrc", "NiPhysXSrc"},
    {"NiPhysXDynamicSrc", "NiPhysXRigidBodySrc"},
    {"NiPhysXKinematicSrc", "NiPhysXRigidBodySrc"},
    {"NiPhysXClothDest", "NiPhysXDest"},
    {"NiPhysXRigidBodyDest", "NiPhysXDest"},
    {"NiPhysXAccumRigidBodyDest", "NiPhysXRigidBodyDest"},
    {"NiPhysXInterpolatorDest", "NiPhysXRigidBodyDest"},
    {"NiPhysXTransformDest", "NiPhysXRigidBodyDest"},
    {"NiPhysXAccumInterpolatorDest", "NiPhysXAccumRigidBodyDest"},
    {"NiPhysXAccumTransformDest", "NiPhysXAccumRigidBodyDest"},
    {"NiPhysXD6JointDesc", "NiPhysXJointDesc"},
    {"NiDI8InputSystem", "NiInputSystem"},
    {"NiDI8InputSystem::DI8CreateParams", "NiInputSystem::CreateParams"},
    {"NiInputGamePad", "NiInputDevice"},
    {"NiInputKeyboard", "NiInputDevice"},
    {"NiInputMouse", "NiInputDevice"},
    {"NiInputDI8GamePad", "NiInputGamePad"},
    {"NiInputDI8Keyboard", "NiInputKeyboard"},
    {"NiInputDI8Mouse", "NiInputMouse"},
};

// The name index over the table, built on first use. The string_view keys point at the table's
// string literals, which have static storage, so the views never dangle.
const std::unordered_map<std::string_view, const NiClassTreeEntry*>& ClassIndex()
{
    // Immediately invoked lambda: the map is filled once and then only read, so concurrent finds
    // after initialisation touch no mutable state.
    static const auto s_kIndex = []
    {
        std::unordered_map<std::string_view, const NiClassTreeEntry*> kIndex;
        // emplace keeps the first entry if a name ever appeared twice; the later duplicate would
        // be unreachable through the index but still visible by position.
        for (const NiClassTreeEntry& k : g_akClassTree)
            kIndex.emplace(k.m_pcName, &k);
        return kIndex;
    }();
    return s_kIndex;
}
} // namespace

// The count comes from the array's own size at compile time, so adding or removing table rows
// needs no other change.
uint32_t NiGetClassTreeSize()
{
    return static_cast<uint32_t>(sizeof(g_akClassTree) / sizeof(g_akClassTree[0]));
}

// Gives positional access for walking the whole table, usually with a loop bounded by
// NiGetClassTreeSize.
const NiClassTreeEntry& NiGetClassTreeEntry(uint32_t uiIndex)
{
    // An index at or past the size returns entry 0 instead of reading outside the array, so a
    // caller cannot tell a bad index from a real request for the first entry.
    return g_akClassTree[uiIndex < NiGetClassTreeSize() ? uiIndex : 0];
}

// Lookup is by exact, case-sensitive name. A pointer to the static entry is returned, valid for
// the whole run.
const NiClassTreeEntry* NiFindClassTreeEntry(const char* pcName)
{
    // A null name has no entry; returning here also keeps the string_view construction below from
    // being given a null pointer.
    if (!pcName)
        return nullptr;
    // The const char* becomes a string_view by measuring its length, so pcName must be
    // NUL-terminated; a name not in the table yields null.
    auto kIter = ClassIndex().find(pcName);
    return kIter == ClassIndex().end() ? nullptr : kIter->second;
}

// Climbs from pcName through base names until it meets pcOther. For example, "NiSpotLight" against
// "NiLight" fails its first comparison, steps to "NiPointLight" and fails again, then steps to
// "NiLight" and matches. "NiNode" against "NiObject" climbs through "NiAVObject" and
// "NiObjectNET".
bool NiClassTreeIsKindOf(const char* pcName, const char* pcOther)
{
    // Nothing is a kind of a null class, so a null other name is false even if pcName is also
    // null.
    if (!pcOther)
        return false;
    // The tree has no cycles; the bound only guards the walk.
    for (int i = 0; pcName && i < 64; i++)
    {
        // The comparison comes before the lookup, so a name absent from the table is still a kind
        // of itself: ("Foo", "Foo") is true, but ("Foo", "NiObject") is false.
        if (std::strcmp(pcName, pcOther) == 0)
            return true;
        // Each step goes through the name index rather than scanning the table, so one step costs
        // a hash lookup.
        const NiClassTreeEntry* pkEntry = NiFindClassTreeEntry(pcName);
        // A root's base is null, and so is the base of an unknown name. Either one ends the loop
        // through the pcName test and gives false.
        pcName = pkEntry ? pkEntry->m_pcBase : nullptr;
    }
    return false;
}

// The fixed reference-to-array parameter forces callers to supply exactly one pair per library
// slot, indexed by NiEngineLibrary, so a slot's position decides its order rather than the
// caller's listing.
void NiRegisterEngineLibraries(const NiLibraryPair (&akPairs)[NI_LIB_COUNT])
{
    // One counter per slot survives across calls, because the function-local static array keeps
    // its values; each is handed by reference to that slot's registration.
    static uint32_t s_auiCounters[NI_LIB_COUNT] = {};
    for (uint32_t i = 0; i < NI_LIB_COUNT; i++)
    {
        // The main library is registered at this fixed point in the walk, just before the Direct3D
        // 9 slot is handled. The call comes before the skip below, so it happens on every call
        // even when that slot has no start-up.
        if (i == NI_LIB_DX9_RENDERER)
            NiRegisterMainLibrary();
        // A slot with no start-up function is passed over entirely, even if it has a shutdown
        // function.
        if (!akPairs[i].m_pfnStartup)
            continue;
        // The registration is built with the slot's persistent counter and both function pointers.
        // It is a local that goes out of scope at the end of each iteration.
        NiLibraryRegistration kRegistration(s_auiCounters[i], akPairs[i].m_pfnStartup,
                                            akPairs[i].m_pfnShutdown);
    }
}
