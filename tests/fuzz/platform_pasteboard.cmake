# Pasteboard files are written by every app of the device; a shared identifier's slot is a keyed
# archive inside one. Seeds in corpus/fuzz_pasteboard are pasteboard files (empty, several items,
# a slot record).
tk_fuzz(fuzz_pasteboard SOURCE ${CMAKE_CURRENT_LIST_DIR}/PasteboardFuzz.cpp DEPS app_widgets pf_pasteboard)
