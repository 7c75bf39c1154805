// The parts of the module layer that every platform shares: ownership of
// the handle; loading and freeing are each side's.
#include "platform/modules.h"

namespace plat {

Module::~Module() { Free(); }

Module::Module(Module&& o) noexcept : handle_(o.handle_) { o.handle_ = nullptr; }

Module& Module::operator=(Module&& o) noexcept {
  if (this != &o) {
    Free();
    handle_ = o.handle_;
    o.handle_ = nullptr;
  }
  return *this;
}

}  // namespace plat
