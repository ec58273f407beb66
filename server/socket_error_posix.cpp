/*
 * Turns errno into text, so call it before anything else overwrites errno.
 */
#include <cerrno>
#include <system_error>

#include "server/server.h"

namespace server {
std::string socketErrorText() { return std::system_category().message(errno); }
}  // namespace server
