// Resources by id and type, per module: bitmaps (stored as .bmp files), icons (stored as .png),
// string tables and raw resources such as "JPEG". Programs register their resource tables at
// start-up through the host interface; the product then finds them with the Win32 calls.
#include "gdi_objects.h"
#include "win32ui/host.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

struct Resource {
    HMODULE module;
    std::string type;  // "#2" for RT_BITMAP, or a name such as "JPEG" (upper case)
    WORD id;
    std::vector<BYTE> bytes;
};

// Held by pointer because an HRSRC is the address of its Resource: growing or erasing in the
// vector moves the pointers, not the objects.
std::vector<std::unique_ptr<Resource>>& resources() {
    static std::vector<std::unique_ptr<Resource>> r;
    return r;
}
std::map<std::pair<HMODULE, UINT>, std::string>& strings() {
    static std::map<std::pair<HMODULE, UINT>, std::string> s;
    return s;
}
std::map<ULONG_PTR, QImage>& icons() {
    static std::map<ULONG_PTR, QImage> i;
    return i;
}
// Guards the three tables and nextIcon. It is not recursive, so a function holding it must not
// call FindResourceA, checked or another function that locks it.
std::mutex resourceMutex;
ULONG_PTR nextIcon = 0x6F0000;

HMODULE const kProgramModule = reinterpret_cast<HMODULE>(0x400000);

// Numeric types and names share one key space: 2 becomes "#2", and "jpeg" becomes "JPEG", so names
// match in any case.
std::string typeKey(LPCSTR type) {
    if (IS_INTRESOURCE(type)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(type));
    std::string s = type;
    for (auto& c : s) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
    return s;
}

HMODULE moduleOrProgram(HMODULE m) { return m ? m : kProgramModule; }

}  // namespace

namespace kt::win32ui {

// The bytes are copied, so the caller may free its data. Registering the same module, id and type
// again replaces the entry, which ends the life of handles and data pointers obtained from the old
// one.
void registerResource(HMODULE module, WORD id, LPCSTR type, const BYTE* data, size_t size) {
    std::lock_guard lock(resourceMutex);
    auto& r = resources();
    const std::string key = typeKey(type);
    module = moduleOrProgram(module);
    std::erase_if(r, [&](const std::unique_ptr<Resource>& e) { return e->module == module && e->id == id && e->type == key; });
    r.push_back(std::make_unique<Resource>(Resource{module, key, id, std::vector<BYTE>(data, data + size)}));
}

void registerString(HMODULE module, UINT id, const std::string& text) {
    std::lock_guard lock(resourceMutex);
    strings()[{moduleOrProgram(module), id}] = text;
}

// The pointer leads into the icon table itself and stays valid only until DestroyIcon removes that
// icon.
const QImage* iconImage(HICON icon) {
    std::lock_guard lock(resourceMutex);
    auto it = icons().find(reinterpret_cast<ULONG_PTR>(icon));
    return it == icons().end() ? nullptr : &it->second;
}

}  // namespace kt::win32ui

using namespace kt::win32ui;

HMODULE WINAPI GetModuleHandleA(LPCSTR name) { return name ? nullptr : kProgramModule; }

// Resources are found by numeric id only; a textual name fails. The error tells whether the module
// has any resource of that type or just not this id.
HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    if (!name || !type || !IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    const std::string key = typeKey(type);
    module = moduleOrProgram(module);
    std::lock_guard lock(resourceMutex);
    bool typeSeen = false;
    for (auto& r : resources()) {
        if (r->module != module || r->type != key) continue;
        typeSeen = true;
        if (r->id == id) return reinterpret_cast<HRSRC>(r.get());
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

namespace {
// Compares addresses without following the handle, so a handle that matches no entry yields null
// instead of a bad read.
Resource* checked(HRSRC h) {
    std::lock_guard lock(resourceMutex);
    for (auto& r : resources())
        if (reinterpret_cast<HRSRC>(r.get()) == h) return r.get();
    return nullptr;
}
}  // namespace

// The loaded handle is the same address as the HRSRC; nothing is copied, which is why LockResource
// can cast it back.
HGLOBAL WINAPI LoadResource(HMODULE, HRSRC h) { return checked(h) ? reinterpret_cast<HGLOBAL>(h) : nullptr; }

LPVOID WINAPI LockResource(HGLOBAL h) {
    Resource* r = checked(reinterpret_cast<HRSRC>(h));
    return r ? r->bytes.data() : nullptr;
}

DWORD WINAPI SizeofResource(HMODULE, HRSRC h) {
    Resource* r = checked(h);
    return r ? static_cast<DWORD>(r->bytes.size()) : 0;
}

// Copies at most max - 1 characters and ends with a zero: "Toolbar" with max 5 gives "Tool" and
// returns 4. An unknown id leaves an empty string when there is room for one.
int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int max) {
    std::lock_guard lock(resourceMutex);
    auto it = strings().find({moduleOrProgram(instance), id});
    if (it == strings().end() || !buffer || max <= 0) {
        if (buffer && max > 0) buffer[0] = 0;
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    const int n = std::min<int>(static_cast<int>(it->second.size()), max - 1);
    std::memcpy(buffer, it->second.data(), static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

namespace {
// A missing resource and data that Qt cannot decode both come back as a null image, which the
// callers test for.
QImage imageResource(HINSTANCE instance, LPCSTR name, LPCSTR type) {
    HRSRC r = FindResourceA(instance, name, type);
    if (!r) return {};
    QImage image;
    image.loadFromData(static_cast<const uchar*>(LockResource(LoadResource(instance, r))),
                       static_cast<int>(SizeofResource(instance, r)));
    return image;
}
}  // namespace

HBITMAP WINAPI LoadBitmapA(HINSTANCE instance, LPCSTR name) {
    QImage image = imageResource(instance, name, RT_BITMAP);
    if (image.isNull()) return nullptr;
    return makeBitmap(image);
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
    // Must come before the lock, since the lookup takes the same mutex.
    QImage image = imageResource(instance, name, RT_GROUP_ICON);
    if (image.isNull()) return nullptr;
    std::lock_guard lock(resourceMutex);
    // Each load makes a new handle with its own image, even for the same resource, and numbers are
    // not reused; the entry stays until DestroyIcon.
    const ULONG_PTR h = nextIcon++;
    icons()[h] = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return reinterpret_cast<HICON>(h);
}

HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT) {
    if (type == IMAGE_BITMAP) return LoadBitmapA(instance, name);
    if (type == IMAGE_ICON) {
        HICON icon = LoadIconA(instance, name);
        // Scaling in place touches no other icon because the handle was just made. A zero or
        // negative width or height keeps the stored size; otherwise the image is stretched to
        // exactly cx by cy.
        if (icon && cx > 0 && cy > 0) {
            std::lock_guard lock(resourceMutex);
            auto& image = icons()[reinterpret_cast<ULONG_PTR>(icon)];
            image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        return icon;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

BOOL WINAPI DestroyIcon(HICON icon) {
    std::lock_guard lock(resourceMutex);
    return icons().erase(reinterpret_cast<ULONG_PTR>(icon)) ? TRUE : FALSE;
}
