#pragma once
// The event stream "/api/events" and broadcast: every state change goes to every open page.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>

#include "state/keys_state.h"

namespace server {

// What a page that does not read its stream may have waiting: this many entries and this many
// bytes; later events are dropped for it. An event longer than the byte bound still goes to a
// stream with nothing waiting, so a long phone text reaches the pages that read.
constexpr std::size_t kListenerRoom = 32;
constexpr std::size_t kListenerBytes = 1u << 20;

// Set under app::stateLock when a page calls "/api/hello" or "/api/ping" or opens the stream.
extern bool pageSeen;

// How many event streams are open (the watchdog's "is a page open"). The caller holds stateLock.
std::size_t listenerCountLocked();

// Sends one event to every open stream without waiting on any of them. Takes app::stateLock, so
// the caller must not hold it.
void broadcast(const nlohmann::json& value);
void broadcast(const nlohmann::ordered_json& value);

// Fills the typing state's link to the pages, for start-up to pass to typing::connectState.
void linkBroadcast(typing::stateLinks& links);

// The "/api/events" answer: ": hi", then one "data:" line per event and ": keep" when idle, until
// the client goes.
void serveEvents(const httplib::Request& req, httplib::Response& w);

// The idle comment's period, 15 seconds; tests shorten it.
void setKeepInterval(std::chrono::milliseconds every);

}  // namespace server
