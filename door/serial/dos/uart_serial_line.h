// The serial kit on DOS: the six operations over an 8250/16550 UART, driven by its interrupt.
//
// Ports 1-4 are the UARTs at 3F8h, 2F8h, 3E8h and 2E8h on IRQ 4, 3, 4 and 3; any other port
// number is local mode (nothing sent, no input). SerialOpen sets 8N1 with the divisor
// 115200 / speed (never 0), raises DTR, RTS and OUT2 (which lets the UART's interrupt reach the
// 8259), points the IRQ's vector at the receive interrupt (uart_interrupt.asm), unmasks the IRQ
// at the 8259 and enables the receive interrupt. At the first open it saves what it changes:
// the vector, the IRQ's mask bit, and the UART's line control, interrupt enable, modem control
// and divisor. SerialClose puts all of it back (the receive interrupt off first), so the BBS
// finds the PC as it left it; the line is never hung up by the kit. CloseAtEnd does the same and
// is the door's end action, run at every end of the program.
//
// The receive interrupt fills the 1024-byte ring; when it is full new bytes are lost. SerialOpen
// on the open port sets the speed again and keeps the ring and the saved state; another port
// first closes the open one. A port with no UART (its status reads FFh) ends the door through
// the run-time failure path, naming the port.
//
// DCD (modem status bit 7) is the carrier. Its loss calls the carrier-loss hook from
// SerialHasInput (which then gives 0) and from SerialSendText (which stops and drops the rest),
// as does a transmitter that takes no byte for 30 seconds. The default hook ends the door
// through EndProgram(0), which closes the line.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/serial/serial_line.h"

namespace brellix {

class UartSerialLine : public SerialLine {
 public:
  UartSerialLine() = default;
  UartSerialLine(const UartSerialLine&) = delete;
  UartSerialLine& operator=(const UartSerialLine&) = delete;
  ~UartSerialLine() override { SerialClose(); }

  void SerialOpen(std::int16_t port, std::int16_t irq, std::int16_t data_bits, std::int16_t parity,
                  std::uint32_t speed, std::int16_t flow) override;
  void SerialClose() override;
  void SerialClearInput() override;
  std::int16_t SerialHasInput() override;
  std::int16_t SerialReadByte() override;
  void SerialSendText(std::string_view text) override;

  // What carrier loss does; the hook may end the program or return.
  void SetCarrierLossHook(void (*hook)(void* context), void* context) {
    hook_ = hook;
    hook_context_ = context;
  }

  // The end action for SetEndAction: closes the line `line` points at.
  static void CloseAtEnd(void* line) { static_cast<UartSerialLine*>(line)->SerialClose(); }

 private:
  enum class State { kClosed, kLocal, kOpen };

  struct Saved {
    std::uint16_t vector_offset = 0, vector_segment = 0;
    std::uint8_t mask_bit = 0;
    std::uint8_t line_control = 0, interrupt_enable = 0, modem_control = 0;
    std::uint8_t divisor_low = 0, divisor_high = 0;
  };

  void OpenPort(int port, std::uint32_t speed);
  void SetSpeed(std::uint32_t speed);
  void CloseLine();
  bool CarrierLost();
  void CarrierLoss();

  State state_ = State::kClosed;
  int open_port_ = 0;
  std::uint16_t base_ = 0;
  std::uint8_t irq_ = 0;
  bool saved_ok_ = false;
  Saved saved_;
  void (*hook_)(void*) = nullptr;
  void* hook_context_ = nullptr;
};

}  // namespace brellix
