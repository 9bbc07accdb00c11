#include "settings_file.h"

#include <cstring>

namespace settings_file {

namespace {

constexpr int kLevelChannels = 10;
constexpr int kMixerOutputs = 2;
constexpr float kNeutralDb = 0.0f;
constexpr float kClosedDb = -127.0f;
constexpr float kPanLeft = 127.0f;
constexpr float kPanRight = -127.0f;
constexpr int kDefaultRate = 44100;
constexpr int kDefaultBufferSize = 256;
constexpr SPDIF_SETTINGS kDefaultSpdif{1, 0, 3, 0, 0};  // consumer, audio, emphasis not indicated, no SCMS

}  // namespace

Image MakeImage(const DEVICE_DATA& record) {
    Image image{};  // both unused fields stay zero
    const std::uint32_t magic = kMagic;
    std::memcpy(image.data() + kMagicOffset, &magic, sizeof magic);
    std::memcpy(image.data() + kRecordOffset, &record, sizeof record);
    return image;
}

std::optional<DEVICE_DATA> RecordOf(const unsigned char* bytes, std::size_t count) {
    if (bytes == nullptr || count != kFileBytes) return std::nullopt;
    std::uint32_t magic = 0;
    std::memcpy(&magic, bytes + kMagicOffset, sizeof magic);
    if (magic != kMagic) return std::nullopt;
    DEVICE_DATA record;
    std::memcpy(&record, bytes + kRecordOffset, sizeof record);
    return record;
}

DEVICE_DATA DefaultRecord() {
    DEVICE_DATA record;
    std::memset(&record, 0, sizeof record);
    for (int c = 0; c < kLevelChannels; ++c) {
        record.adcLevel[c] = kNeutralDb;
        record.dacLevel[c] = kNeutralDb;
        record.inputMixerLevel[c] = kClosedDb;
        // Pairs: the even channel of each pair to the left, the odd one to the right.
        record.inputMixerPan[c] = c % 2 == 0 ? kPanLeft : kPanRight;
        record.swReturnMixerPan[c] = c % 2 == 0 ? kPanLeft : kPanRight;
        record.swReturnMixerLevel[c] = c < 2 ? kNeutralDb : kClosedDb;
    }
    for (int c = 0; c < kMixerOutputs; ++c) record.mixerOutputLevel[c] = kNeutralDb;
    record.sampleRate = kDefaultRate;
    record.bufferSize = kDefaultBufferSize;
    record.linkLo = record.linkHi = 0xFFFFFFFFu;
    record.spdifSettings = kDefaultSpdif;
    return record;
}

void SendRecord(int device, const DEVICE_DATA& r) {
    for (int c = 1; c <= kLevelChannels; ++c) depSetOutputSource(device, c, r.outputSource[c - 1]);
    for (int c = 1; c <= kLevelChannels; ++c) depSetDACLevel(device, c, r.dacLevel[c - 1]);
    for (int c = 1; c <= kLevelChannels; ++c) depSetADCLevel(device, c, r.adcLevel[c - 1]);
    for (int c = 1; c <= kMixerOutputs; ++c) depSetMixerOutputLevel(device, c, r.mixerOutputLevel[c - 1]);
    for (int c = 1; c <= kLevelChannels; ++c) depSetInputMixerLevel(device, c, r.inputMixerLevel[c - 1]);
    for (int c = 1; c <= kLevelChannels; ++c) depSetSWReturnMixerLevel(device, c, r.swReturnMixerLevel[c - 1]);
    for (int c = 1; c <= kLevelChannels; ++c) depSetInputMixerPan(device, c, r.inputMixerPan[c - 1]);
    for (int c = 1; c <= kLevelChannels; ++c) depSetSWReturnMixerPan(device, c, r.swReturnMixerPan[c - 1]);
    depSetSampleRate(device, r.sampleRate);
    depSetSyncSource(device, r.syncSource);
    depSetBufferSize(device, r.bufferSize);
    depSetSpdifSource(device, r.spdifSource);
    depSetChannel910Source(device, r.channel910Source);
    depSetSolo(device, r.soloLo, r.soloHi);
    depSetMute(device, r.muteLo, r.muteHi);
    depSetLink(device, r.linkLo, r.linkHi);
    depSetAsioDmDisable(device, r.asioDmDisable);
    depSetSpdifSettings(device, r.spdifSettings);
    // The file keeps the analog input inversion with the other settings, so a load puts it back
    // too (and a reset clears it): a document restores the whole board, not all of it but one
    // setting that the hardware page shows beside the others.
    depSetInputInversion(device, r.inputInversion);
}

HANDLE OpenForReading(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::optional<DEVICE_DATA> ReadRecord(HANDLE file) {
    // Only the first kFileBytes bytes are read: a longer file is judged by them alone.
    Image bytes{};
    std::size_t have = 0;
    while (have < bytes.size()) {
        DWORD got = 0;
        if (!ReadFile(file, bytes.data() + have, static_cast<DWORD>(bytes.size() - have), &got, nullptr) || got == 0)
            break;
        have += got;
    }
    return RecordOf(bytes.data(), have);
}

bool WriteImage(const char* path, const Image& image) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, image.data(), static_cast<DWORD>(image.size()), &written, nullptr) &&
                    written == image.size();
    return CloseHandle(file) && ok;
}

std::string FileTitle(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace settings_file
