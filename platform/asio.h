// The one include of Boost.Asio for the whole tree. Boost 1.74's Asio needs <utility> before it
// under C++20 with g++ 12, so every user goes through this header.
#pragma once

#include <utility>

#include <boost/asio.hpp>

namespace platform {
namespace asio = boost::asio;
}  // namespace platform
