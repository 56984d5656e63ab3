// termios set-up of the serial link: the line settings the backend applies at open.
#ifndef QUELT_BACKENDS_SERIAL_LINE_H
#define QUELT_BACKENDS_SERIAL_LINE_H

namespace quelt {
// Applies raw mode, the baud rate (the nearest standard rate at or below it), 8 data bits, no
// parity, 2 stop bits, no software flow control, and RTS/CTS handshake or RTS held off. DTR is
// held off. Failures of the modem-control lines are warnings. Returns 0, or the errno of the
// termios call that failed; *actual_baud is the rate read back.
int serial_configure_line(int fd, long baud, bool rtscts, long* actual_baud);
}  // namespace quelt

#endif
