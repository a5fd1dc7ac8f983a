// The capture engine hands its samples over the program's one channel type.
#pragma once

#include "base/channel.hpp"

namespace velquin::vornax {

using chan::channel;
using chan::Received;
using chan::Receiver;
using chan::RecvStatus;
using chan::Sender;

}  // namespace velquin::vornax
