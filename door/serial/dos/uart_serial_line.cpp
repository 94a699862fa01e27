/*
 * Drives a PC serial port directly: an interrupt routine collects received bytes in a ring, and
 * the methods here read from that ring and send by polling the UART. SerialOpen decides between
 * local mode, a speed change and a full open; OpenPort takes over the interrupt vector and
 * registers, and CloseLine puts the saved values back. The ring indexes are shared with the
 * interrupt routine, so the order of steps around interrupts matters. Sending and asking for input
 * also watch the carrier, and its loss goes to the hook or ends the program.
 */
#include "door/serial/dos/uart_serial_line.h"

#include <string>

#include "platform/dos/dos_calls.h"
#include "platform/program_end.h"

extern "C" {
// The indexes run freely through 16 bits and are cut to the ring's size only when a byte is
// fetched. Equal indexes mean an empty ring. The code here moves only the read index.
extern volatile std::uint8_t brellix_ring_bytes[1024];
extern volatile std::uint16_t brellix_ring_write;
extern volatile std::uint16_t brellix_ring_read;
extern volatile std::uint16_t brellix_uart_base;
void brellix_uart_interrupt();
}

namespace brellix {
namespace {

// Both tables are indexed by port - 1: COM3 has base 0x3E8 and shares IRQ 4 with COM1.
constexpr std::uint16_t kBases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::uint8_t kIrqs[] = {4, 3, 4, 3};
constexpr std::uint32_t kUartClock = 115200;

// UART registers, from the base.
constexpr std::uint16_t kData = 0;             // receive / transmit; divisor low with DLAB
constexpr std::uint16_t kInterruptEnable = 1;  // divisor high with DLAB
constexpr std::uint16_t kInterruptId = 2;
constexpr std::uint16_t kLineControl = 3;
constexpr std::uint16_t kModemControl = 4;
constexpr std::uint16_t kLineStatus = 5;
constexpr std::uint16_t kModemStatus = 6;

constexpr std::uint8_t kDivisorLatch = 0x80;
constexpr std::uint8_t kEightNoneOne = 0x03;
// DTR (1), RTS (2) and OUT2 (8) together. On a PC, OUT2 lets the UART's interrupt through to the
// interrupt controller, so nothing is received without it.
constexpr std::uint8_t kDtrRtsOut2 = 0x0B;
constexpr std::uint8_t kReceiveInterrupt = 0x01;
constexpr std::uint8_t kTransmitterEmpty = 0x20;
constexpr std::uint8_t kAllSent = 0x40;  // holding and shift registers both empty
constexpr std::uint8_t kCarrierDetect = 0x80;

constexpr std::uint16_t kPicMask = 0x21;
// The BIOS clock ticks about 18.2 times a second, so this is 546 ticks.
constexpr unsigned kSendStallTicks = 30 * 182 / 10;  // 30 seconds
constexpr unsigned kDrainTicks = 19;                 // a second: a byte at 300 bit/s is 33 ms

void EndOnCarrierLoss(void*) { EndProgram(0); }

// 9600 gives 115200 / 9600 = 12. Speed 0 and speeds above 115200 give 1, as a divisor of 0 must
// not reach the UART, and speed 1 is held at 65535 to fit 16 bits.
std::uint16_t Divisor(std::uint32_t speed) {
  std::uint32_t divisor = speed == 0 ? 0 : kUartClock / speed;
  if (divisor == 0) divisor = 1;
  if (divisor > 0xFFFF) divisor = 0xFFFF;
  return static_cast<std::uint16_t>(divisor);
}

}  // namespace

void UartSerialLine::SerialOpen(std::int16_t port, std::int16_t /*irq*/, std::int16_t /*data_bits*/,
                                std::int16_t /*parity*/, std::uint32_t speed,
                                std::int16_t /*flow*/) {
  // The line is always 8N1 without flow control on the port's standard IRQ, so only the port
  // and the speed mean anything here.
  if (port < 1 || port > 4) {
    if (state_ == State::kOpen) CloseLine();
    state_ = State::kLocal;
    return;
  }
  // The menus select the port each time they are shown. For the same port only the speed is
  // written, so bytes waiting in the ring and the installed interrupt routine stay.
  if (state_ == State::kOpen && port == open_port_) {
    SetSpeed(speed);
    return;
  }
  if (state_ == State::kOpen) CloseLine();
  OpenPort(port, speed);
}

void UartSerialLine::SetSpeed(std::uint32_t speed) {
  const std::uint16_t divisor = Divisor(speed);
  // While the divisor latch is open, the data address holds the divisor, so an interrupt routine
  // reading a received byte there would get the wrong value. This method ends with interrupts on,
  // whatever they were before.
  dos::DisableInterrupts();
  dos::OutByte(base_ + kLineControl, kDivisorLatch | kEightNoneOne);
  dos::OutByte(base_ + kData, divisor & 0xFF);
  dos::OutByte(base_ + kInterruptEnable, divisor >> 8);
  dos::OutByte(base_ + kLineControl, kEightNoneOne);
  dos::EnableInterrupts();
}

void UartSerialLine::OpenPort(int port, std::uint32_t speed) {
  const std::uint16_t base = kBases[port - 1];
  const std::uint8_t irq = kIrqs[port - 1];
  // An address with no UART behind it usually reads as all ones. This is checked before any
  // register or vector is changed.
  if (dos::InByte(base + kLineStatus) == 0xFF) {
    FailRunTime("COM" + std::to_string(port), "no serial port there");
  }
  base_ = base;
  irq_ = irq;
  // IRQs 0 to 7 use vectors 8 to 15, so IRQ 4 is vector 12.
  const std::uint8_t vector = static_cast<std::uint8_t>(8 + irq);

  dos::DisableInterrupts();
  if (!saved_ok_) {
    const dos::FarPointer old = dos::GetVector(vector);
    saved_.vector_offset = old.offset;
    saved_.vector_segment = old.segment;
    saved_.mask_bit = dos::InByte(kPicMask) & (1u << irq);
    saved_.line_control = dos::InByte(base + kLineControl);
    saved_.interrupt_enable = dos::InByte(base + kInterruptEnable);
    saved_.modem_control = dos::InByte(base + kModemControl);
    // The divisor can be read only with the latch bit set; afterwards line control is put back, so
    // the two addresses mean data and interrupt enable again.
    dos::OutByte(base + kLineControl, saved_.line_control | kDivisorLatch);
    saved_.divisor_low = dos::InByte(base + kData);
    saved_.divisor_high = dos::InByte(base + kInterruptEnable);
    dos::OutByte(base + kLineControl, saved_.line_control);
    saved_ok_ = true;
  }
  dos::OutByte(base + kInterruptEnable, 0);
  dos::EnableInterrupts();
  SetSpeed(speed);
  // Needed again because SetSpeed has just turned interrupts on.
  dos::DisableInterrupts();
  dos::OutByte(base + kModemControl, kDtrRtsOut2);
  // Whatever the UART holds from before is not the caller's.
  (void)dos::InByte(base + kData);
  (void)dos::InByte(base + kLineStatus);
  (void)dos::InByte(base + kModemStatus);
  (void)dos::InByte(base + kInterruptId);
  // The base and an empty ring must be in place before the vector points to the interrupt routine
  // and the UART may raise an interrupt.
  brellix_uart_base = base;
  brellix_ring_read = brellix_ring_write;
  dos::SetVector(vector, {dos::Offset(reinterpret_cast<const void*>(&brellix_uart_interrupt)),
                          dos::FarSegment()});
  // A cleared bit lets the IRQ through; the other devices' bits keep their values.
  dos::OutByte(kPicMask, dos::InByte(kPicMask) & static_cast<std::uint8_t>(~(1u << irq)));
  dos::OutByte(base + kInterruptEnable, kReceiveInterrupt);
  dos::EnableInterrupts();
  state_ = State::kOpen;
  open_port_ = port;
}

void UartSerialLine::SerialClose() {
  if (state_ == State::kOpen) CloseLine();
  state_ = State::kClosed;
}

void UartSerialLine::CloseLine() {
  // Every byte sent reaches the line before the speed and the modem lines are put back.
  std::uint16_t since = dos::BiosTicks();
  // Counts changes of the tick, not loop turns, so the limit does not depend on the machine's
  // speed. The wait comes before interrupts are turned off, because the BIOS clock stands still
  // without them.
  unsigned waited = 0;
  while ((dos::InByte(base_ + kLineStatus) & kAllSent) == 0 && waited < kDrainTicks) {
    const std::uint16_t now = dos::BiosTicks();
    if (now != since) {
      since = now;
      ++waited;
    }
  }
  const std::uint8_t vector = static_cast<std::uint8_t>(8 + irq_);
  dos::DisableInterrupts();
  dos::OutByte(base_ + kInterruptEnable, 0);
  const std::uint8_t mask = dos::InByte(kPicMask);
  // Only this IRQ's bit goes back to its saved state. For IRQ 4 that is bit 0x10; the rest is
  // taken from the mask as it is now.
  dos::OutByte(kPicMask, static_cast<std::uint8_t>((mask & ~(1u << irq_)) | saved_.mask_bit));
  dos::SetVector(vector, {saved_.vector_offset, saved_.vector_segment});
  dos::OutByte(base_ + kLineControl, saved_.line_control | kDivisorLatch);
  dos::OutByte(base_ + kData, saved_.divisor_low);
  dos::OutByte(base_ + kInterruptEnable, saved_.divisor_high);
  // Closes the divisor latch first, or the saved interrupt enable value below would land in the
  // divisor's high byte.
  dos::OutByte(base_ + kLineControl, saved_.line_control);
  dos::OutByte(base_ + kModemControl, saved_.modem_control);
  dos::OutByte(base_ + kInterruptEnable, saved_.interrupt_enable);
  dos::EnableInterrupts();
  brellix_ring_read = brellix_ring_write;
  state_ = State::kClosed;
  open_port_ = 0;
}

void UartSerialLine::SerialClearInput() { brellix_ring_read = brellix_ring_write; }

// Also serves as the carrier check, which is why the menu calls it between beeps and ignores the
// result. A lost carrier comes before waiting bytes: even with input in the ring the answer is
// then 0.
std::int16_t UartSerialLine::SerialHasInput() {
  if (state_ != State::kOpen) return 0;
  if (CarrierLost()) {
    CarrierLoss();
    return 0;
  }
  return brellix_ring_read == brellix_ring_write ? 0 : 1;
}

std::int16_t UartSerialLine::SerialReadByte() {
  const std::uint16_t read = brellix_ring_read;
  // An empty ring gives 0, the same as a received zero byte, so a caller that must tell them apart
  // asks SerialHasInput first.
  if (read == brellix_ring_write) return 0;
  // Since 65536 is a multiple of 1024, the step from index 65535 to 0 leads from slot 1023 to slot
  // 0. The byte is fetched before the index moves on, while the slot still counts as in use.
  const std::uint8_t byte = brellix_ring_bytes[read & 1023];
  brellix_ring_read = static_cast<std::uint16_t>(read + 1);
  return byte;
}

void UartSerialLine::SerialSendText(std::string_view text) {
  // In local mode or on a closed line the text is dropped without an error.
  if (state_ != State::kOpen || text.empty()) return;
  for (char c : text) {
    if (CarrierLost()) {
      CarrierLoss();
      return;
    }
    std::uint16_t since = dos::BiosTicks();
    // Starts at zero for each byte, so a slow but moving line never reaches the limit.
    unsigned waited = 0;
    while ((dos::InByte(base_ + kLineStatus) & kTransmitterEmpty) == 0) {
      const std::uint16_t now = dos::BiosTicks();
      if (now != since) {
        since = now;
        // A transmitter that takes nothing for that long has no caller behind it.
        if (++waited > kSendStallTicks) {
          CarrierLoss();
          return;
        }
      }
    }
    dos::OutByte(base_ + kData, static_cast<std::uint8_t>(c));
  }
}

bool UartSerialLine::CarrierLost() {
  return (dos::InByte(base_ + kModemStatus) & kCarrierDetect) == 0;
}

void UartSerialLine::CarrierLoss() {
  // The hook may return; the methods that call this then stop at once, leaving the rest of a text
  // unsent.
  if (hook_ != nullptr) {
    hook_(hook_context_);
  } else {
    EndOnCarrierLoss(nullptr);
  }
}

}  // namespace brellix
