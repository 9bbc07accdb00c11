#pragma once
// Which KS device each KS object (the device itself, its filter factories, filters and pins)
// belongs to. This is what lets KsGetDevice take any KS object, as on Windows, where every KS
// object carries a hidden header.
//
// Threading: any thread, any IRQL up to DISPATCH_LEVEL (a short host lock only).

#include <ks.h>

namespace ks::detail {

class Device;

// `implementation` is the class driver's object behind the public structure (Device,
// FilterFactory, ...), found again with implementationOf.
void registerObject(const void* object, Device& owner, void* implementation);
void unregisterObject(const void* object);
// nullptr for an address that is no KS object.
Device* owningDevice(const void* object);
void* implementationOf(const void* object);

}  // namespace ks::detail
