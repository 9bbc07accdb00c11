#pragma once
// Kernel handles: registry keys opened through Zw* and kernel objects inserted for user
// mode (events, file objects). Handle values are multiples of four, as on Windows.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "ntddk.h"
#include "registry/types.h"

namespace nt::detail {

class HandleTable {
public:
    enum class Kind { Key, Object };
    struct Entry {
        Kind kind = Kind::Object;
        registry::KeyRef key{};
        ACCESS_MASK access = 0;
        PVOID object = nullptr;
        POBJECT_TYPE type = nullptr;
    };

    HANDLE insert(const Entry& entry);
    bool lookup(HANDLE handle, Entry& entry) const;
    // Removes the handle; false when it is not open.
    bool close(HANDLE handle, Entry& entry);
    std::size_t count(Kind kind) const;
    std::vector<std::pair<HANDLE, Entry>> all() const;

private:
    mutable std::mutex mutex_;
    std::map<std::uintptr_t, Entry> entries_;
    std::uintptr_t next_ = 0x100;
};

// Reference counts of kernel objects known to ObReferenceObject / ObDereferenceObject.
class ObjectManager {
public:
    void add(PVOID object, POBJECT_TYPE type, LONG references, std::function<void()> onLastReference);
    bool reference(PVOID object);
    enum class Release { Dropped, Last, Unknown };
    // On Last the object is forgotten and its callback has run.
    Release dereference(PVOID object);
    bool typeOf(PVOID object, POBJECT_TYPE& type) const;
    void clear();

private:
    struct Record {
        POBJECT_TYPE type;
        LONG references;
        std::function<void()> onLastReference;
    };
    mutable std::mutex mutex_;
    std::map<PVOID, Record> records_;
};

// Address ranges that MmProbeAndLockPages must refuse although they are mapped.
class ProbeFailures {
public:
    void add(const void* start, std::size_t length);
    bool refused(std::uintptr_t begin, std::size_t length) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uintptr_t, std::size_t>> ranges_;
};

}  // namespace nt::detail

struct _OBJECT_TYPE {
    const char* name;
};
extern POBJECT_TYPE IoDeviceObjectType;
