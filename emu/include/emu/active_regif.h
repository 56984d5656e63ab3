// A 16-bit register interface whose registers mean something to a model: reads refresh the
// registers they cover first, writes are acted on after they land, both under the model's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "emu/models.h"

namespace vemu {

class ActiveRegif : public Regif {
  public:
    explicit ActiveRegif(uint32_t count, uint32_t id = kRegifId) : Regif(16, count, id) {}
    Outcome handle(const Message& in, std::vector<Message>& replies) override;

  protected:
    virtual std::mutex& hook_lock() = 0;
    virtual void before_read(uint32_t reg) = 0;              // hook lock held
    virtual void after_write(uint32_t reg, uint16_t v) = 0;  // hook lock held
};

}  // namespace vemu
