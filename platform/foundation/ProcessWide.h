#pragma once

namespace pf {

// The one object of type T for the whole process, made on first use and never destroyed: threads
// still working while the process ends (an upload, a fetch, a save) may use it after the static
// destructors have run. T is a type of the caller's own, so each use has its own object.
template <class T>
T& processWide()
{
    static T* object = new T;
    return *object;
}

} // namespace pf
