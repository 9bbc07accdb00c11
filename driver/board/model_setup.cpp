#include "board/envy24_hardware.h"
#include "board/model_table.h"
#include "core/adapter.h"

namespace kestrel {
namespace {

// Entries past the end of a model's map hold 0, as the maps are given: a channel number beyond
// the model's channels is named after slot 0 ("Analog In 1", "Analog Out 1/2 L").
template <size_t N>
void CopyMap(const SLOT_MAP& map, USHORT (&slots)[N], USHORT (&names)[N])
{
    for (ULONG i = 0; i < N; ++i) {
        const USHORT slot = i < map.Count ? map.Slots[i] : 0;
        slots[i] = slot;
        names[i] = slot;
    }
}

}  // namespace
}  // namespace kestrel

void CEnvy24Hardware::LoadModelMaps()
{
    const kestrel::MODEL_INFO* model = kestrel::FindModel(m_ModelCode);
    if (model == nullptr)
        return;
    // The name maps are the slot maps: a channel is labelled after the slot it is carried in.
    kestrel::CopyMap(model->CaptureMap, m_CaptureSlotMap, m_InputNameMap);
    kestrel::CopyMap(model->PlaybackMap, m_PlaybackSlotMap, m_OutputNameMap);
    LayOutPlaneRuns();
}

NTSTATUS CEnvy24Hardware::CreateFilterSet()
{
    const kestrel::MODEL_INFO* model = kestrel::FindModel(m_ModelCode);
    if (model == nullptr || model->Filters == nullptr)
        return STATUS_SUCCESS;
    // A factory that cannot be built leaves the board running without that filter, so the
    // result of the factory creation does not fail the start.
    (void)m_Adapter->CreateFilterFactories(model->Filters->Rows, model->Filters->Count, nullptr);
    return STATUS_SUCCESS;
}
