#pragma once
// Included last by the sources that call libgif.so.7: their calls go through GifLibrary, so the
// program names the library to the loader nowhere and loads it on the first call.
#include "platform/ui/GifLibrary.h"

// clang-format off
#define DGifCloseFile (::pf::GifLibrary::functions().DGifCloseFile)
#define DGifExtensionToGCB (::pf::GifLibrary::functions().DGifExtensionToGCB)
#define DGifGetExtension (::pf::GifLibrary::functions().DGifGetExtension)
#define DGifGetExtensionNext (::pf::GifLibrary::functions().DGifGetExtensionNext)
#define DGifGetImageDesc (::pf::GifLibrary::functions().DGifGetImageDesc)
#define DGifGetLine (::pf::GifLibrary::functions().DGifGetLine)
#define DGifGetRecordType (::pf::GifLibrary::functions().DGifGetRecordType)
#define DGifOpen (::pf::GifLibrary::functions().DGifOpen)
// clang-format on
