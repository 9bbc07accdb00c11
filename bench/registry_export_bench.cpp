// The .reg export of one key with many values, judged against the bound of any export: reading
// the same rows straight from the store's database file in one query. A linear export keeps the
// same ratio at 4 000 and at 40 000 values; one that costs a scan per value loses a factor of ten.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "reference_timing.h"
#include "registry/reg_file.h"
#include "registry/store.h"
#include "registry/value_codec.h"

namespace kestrel_bench {
namespace {

constexpr int kRounds = 7;
constexpr const char* kKeyName = "Many";

// A store file of its own holding HKEY_CURRENT_USER\Many with `count` dword values.
class ManyValuesStore {
public:
    explicit ManyValuesStore(int count)
        : folder_(std::filesystem::temp_directory_path() / ("kt-bench-registry-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder_);
        file_ = folder_ / "registry.db";
        registry::Store store(file_);
        store.transaction([&] {
            registry::KeyRef key;
            store.createKey(registry::Root::CurrentUser, kKeyName, key);
            for (int i = 0; i < count; ++i) {
                const registry::Value value = registry::dwordValue(static_cast<std::uint32_t>(i));
                store.setValue(key, "value " + std::to_string(i), value.type, value.data);
            }
            return registry::Status::Success;
        });
    }
    ~ManyValuesStore()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
};

void BM_RegExportOfOneKey(benchmark::State& state)
{
    const ManyValuesStore data(static_cast<int>(state.range(0)));
    registry::Store store(data.file());
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(data.file().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("cannot open the store file directly");
        return;
    }
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(raw,
                       "SELECT v.name, v.type, v.data FROM key_values v JOIN keys k ON v.key = k.id "
                       "WHERE k.parent = 2 AND k.folded = 'MANY' ORDER BY v.seq",
                       -1, &rows, nullptr);

    const Work path = [&] {
        std::string text;
        if (!registry::exportRegText(store, text, std::string("HKCU\\") + kKeyName).ok()) {
            state.SkipWithError("the export failed");
        }
        benchmark::DoNotOptimize(text.data());
    };
    const Work reference = [&] {
        std::size_t bytes = 0;
        while (sqlite3_step(rows) == SQLITE_ROW) {
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(rows, 0) + sqlite3_column_bytes(rows, 2));
        }
        sqlite3_reset(rows);
        benchmark::DoNotOptimize(bytes);
    };
    TimeAgainst(state, path, reference, "raw_read/export");
    sqlite3_finalize(rows);
    sqlite3_close(raw);
}

BENCHMARK(BM_RegExportOfOneKey)
    ->Name("Registry/ExportOneKey/values")
    ->Arg(4000)
    ->Arg(40000)
    ->UseManualTime()
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrel_bench
