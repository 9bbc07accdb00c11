// The ModelGuid answer per model. Fixed values of this driver, distinct per model; the second
// revisions of Orvik Tarn and Orvik Brook answer with their first revision's.
#include "control/property_rules.h"

#include "board/model_codes.h"

namespace kestrel {
namespace {

struct MODEL_GUID {
    ULONG ModelCode;
    GUID Guid;
};

// {4F1E2A3B-6C7D-4E8F-9A0B-1C2D3E4F50nn}, nn counting the models.
#define KESTREL_MODEL_GUID(last) {0x4F1E2A3B, 0x6C7D, 0x4E8F, {0x9A, 0x0B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50, last}}

const MODEL_GUID kModelGuids[] = {
    {kModelOrvikTarn, KESTREL_MODEL_GUID(0x01)},    {kModelOrvikTarnR2, KESTREL_MODEL_GUID(0x01)},
    {kModelOrvikFord, KESTREL_MODEL_GUID(0x02)},    {kModelOrvikBrook, KESTREL_MODEL_GUID(0x03)},
    {kModelOrvikBrookR2, KESTREL_MODEL_GUID(0x03)}, {kModelOrvikRill, KESTREL_MODEL_GUID(0x04)},
    {kModelOrvikMere, KESTREL_MODEL_GUID(0x05)},    {kModelOrvikTdif, KESTREL_MODEL_GUID(0x06)},
    {kModelOrvikQlink, KESTREL_MODEL_GUID(0x07)},   {kModelOrvikWeir, KESTREL_MODEL_GUID(0x08)},
    {kModelOrvikFell, KESTREL_MODEL_GUID(0x09)},    {kModelOrvikLoch, KESTREL_MODEL_GUID(0x0A)},
    {kModelPellamMerlin, KESTREL_MODEL_GUID(0x0B)}, {kModelOstrelSaker, KESTREL_MODEL_GUID(0x0C)},
    {kModelVarnockKestrel, KESTREL_MODEL_GUID(0x0D)},
};

#undef KESTREL_MODEL_GUID

}  // namespace

const GUID* ModelGuidOf(ULONG modelCode)
{
    for (const MODEL_GUID& entry : kModelGuids) {
        if (entry.ModelCode == modelCode)
            return &entry.Guid;
    }
    return nullptr;
}

}  // namespace kestrel
