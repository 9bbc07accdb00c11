/*
 * Maps each Status to a fixed name; the returned literals stay valid for the whole run and need no
 * freeing.
 */
#include "registry/status.h"

namespace registry {

const char* statusName(Status status) {
    switch (status) {
    case Status::Success: return "Success";
    case Status::NotFound: return "NotFound";
    case Status::NoMoreItems: return "NoMoreItems";
    case Status::AccessDenied: return "AccessDenied";
    case Status::KeyHasSubkeys: return "KeyHasSubkeys";
    case Status::KeyDeleted: return "KeyDeleted";
    case Status::InvalidArgument: return "InvalidArgument";
    case Status::StoreError: return "StoreError";
    }
    // Reached only by a number cast to Status that matches no case.
    return "Unknown";
}

}  // namespace registry
