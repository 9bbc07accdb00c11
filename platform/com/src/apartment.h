#pragma once

namespace com {

// Whether the calling thread may use COM: it initialized COM itself, or the process has a
// multithreaded apartment that it joins implicitly.
bool threadMayUseCom();

}  // namespace com
