// Work that must happen when a scope ends, however it ends (a return, an exception): set a
// field back, remove a temporary, close what was opened.
//
//     auto restore = pvcommon::OnScopeExit([&] { FArchiveFile = saved; });
//
// Standard library only.
#pragma once
#include <utility>

namespace pvcommon {

template <class Action> class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(Action A) : action_(std::move(A)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() {
        if (armed_) action_();
    }
    // The work is no longer wanted (the scope succeeded in a way that keeps what it made).
    void dismiss() noexcept { armed_ = false; }

private:
    Action action_;
    bool armed_ = true;
};

template <class Action> ScopeExit<Action> OnScopeExit(Action A) {
    return ScopeExit<Action>(std::move(A));
}

} // namespace pvcommon
