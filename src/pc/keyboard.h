// The keyboard: the controller (ports 60h, 61h, 64h) fed by a queue of scan codes, IRQ 1,
// the BIOS interrupt 9 handler that keeps the shift flags and fills the type-ahead ring in
// the BIOS data area, and the interrupt 16h service.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "pc/machine.h"
#include "pc/pc.h"

namespace pc {

class Keyboard : public PortDevice, public Machine::PartBase {
 public:
  explicit Keyboard(Machine& m);
  // Queue one scan code (set 1: make, break = make | 80h, E0 before grey keys). Any thread.
  void PostScan(uint8_t code);
  // Scan codes queued and not yet moved into the controller. Any thread.
  size_t queued() const;
  // Put a BIOS key code (scan * 256 + character) at the ring's tail; false when the ring is full.
  bool StoreKey(uint16_t key);
  // Drops the queue, the controller's byte and the keys held (the ring in the BIOS data area
  // is not touched).
  void Reset();
  // No scan code on its way (queued, at port 60h unread, or its IRQ 1 not yet served) and
  // every key pressed released again, as far as the codes that reached the controller tell.
  bool Quiet() const;

  // Controller ports: 60h data, 64h status, 61h system port B (acknowledge, speaker gate).
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;

  // At most this many scan codes wait in the queue; more are dropped, as by a full controller.
  static constexpr size_t kQueueLimit = 1024;

 private:
  void ServiceHook();
  void Int9(Regs& r);
  void Int16(Regs& r);
  bool TakeKey(bool remove, uint16_t& key);
  void HandleScan(uint8_t code, bool grey);

  Machine& m_;
  mutable std::mutex mu_;  // guards queue_ only: PostScan comes from host threads
  std::deque<uint8_t> queue_;
  uint8_t data_ = 0;          // the byte at port 60h
  uint8_t prev_[2] = {0, 0};  // the two codes before data_ (prefixes E0, E1)
  bool full_ = false;         // output buffer full: data_ not read yet
  bool delivered_ = false;    // IRQ 1 raised for data_; its end of interrupt not seen yet
  uint8_t port_b_ = 0;        // port 61h as last written
  std::bitset<256> down_;     // keys pressed and not released: make code, + 80h after E0
};

// Adds the keyboard: ports 60h, 61h, 64h, vectors 9 and 16h, the service hook.
// The BIOS data area must be set up before (AttachBiosData).
Keyboard& AttachKeyboard(Machine& m, const Config& cfg);

}  // namespace pc
