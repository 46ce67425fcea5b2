#pragma once

// The program that draws the offer-wall library's views for docs/images (tools/make-lml-snapshots.sh).
// Each file of this folder draws one group of pictures and registers it with LML_SNAPSHOT; the
// program runs every group against a fresh app home and a fresh headless host.

#include "platform/host/HeadlessHost.h"

#include <filesystem>
#include <string>

namespace tk::test::lml {

// Draws its pictures into the folder (tk::test::writeSnapshotFile); false when one failed.
using SnapshotGroup = bool (*)(pf::HeadlessHost& host, const std::filesystem::path& folder);

struct SnapshotRegistration {
    SnapshotRegistration(const char* name, SnapshotGroup group);
};

} // namespace tk::test::lml

#define LML_SNAPSHOT_CONCAT2(a, b) a##b
#define LML_SNAPSHOT_CONCAT(a, b) LML_SNAPSHOT_CONCAT2(a, b)
// LML_SNAPSHOT(name) { ... return true; } defines and registers a group; the body sees `host` and
// `folder`.
#define LML_SNAPSHOT(name)                                                                                    \
    static bool LML_SNAPSHOT_CONCAT(lmlSnapshot_, name)(pf::HeadlessHost & host, const std::filesystem::path& folder); \
    static const tk::test::lml::SnapshotRegistration LML_SNAPSHOT_CONCAT(lmlSnapshotRegistration_, name)(          \
        #name, &LML_SNAPSHOT_CONCAT(lmlSnapshot_, name));                                                      \
    static bool LML_SNAPSHOT_CONCAT(lmlSnapshot_, name)(pf::HeadlessHost & host, const std::filesystem::path& folder)
