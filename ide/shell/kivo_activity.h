#pragma once

// Work the environment announces while it runs: a token made on any thread
// holds the work's display name for as long as it lives, and the main
// window's busy indicator shows the oldest live token's name (the root's
// "busyTask", empty when none lives).

#include "core/string/kstring.h"

class KivoActivity {
public:
    explicit KivoActivity(const KString& name);
    ~KivoActivity();
    KivoActivity(const KivoActivity&) = delete;
    KivoActivity& operator=(const KivoActivity&) = delete;

    const KString& name() const { return m_name; }

    // The oldest live token's name, empty when none lives.
    static KString currentName();
    // How many tokens live.
    static size_t count();

    // Where a refresh goes: the controller installs one (posting to its
    // loop) while it exists; with none, nothing is posted. At most one
    // refresh waits at a time; the refresh calls takeRefresh first.
    using RefreshPoster = void (*)();
    static void setRefreshPoster(RefreshPoster poster);
    // Clears the pending flag and answers the name to show.
    static KString takeRefresh();

private:
    KString m_name;
};
