// Every command byte that KNPP sends of its own: remote-mode framing, the maintenance jobs and the
// reset command.
#pragma once

#include "CommandVO.h"

namespace QXMosa {

// Printer initialisation.
const unsigned char CMD_INI[] = {0x1B, 0x40};
// Initialisation, then enter remote mode (1B 28 52, length 8, 00 "REMOTE1").
const unsigned char CMD_REMOTE_START[] = {0x1B, 0x40, 0x1B, 0x28, 0x52, 0x08, 0x00, 0x00,
                                          0x52, 0x45, 0x4D, 0x4F, 0x54, 0x45, 0x31};
// Leave remote mode.
const unsigned char CMD_REMOTE_END[] = {0x1B, 0x00, 0x00, 0x00};
// Head cleaning: remote command "CH" with data 00 10, framed.
const unsigned char CMD_PCH[] = {0x1B, 0x40, 0x1B, 0x28, 0x52, 0x08, 0x00, 0x00, 0x52, 0x45, 0x4D, 0x4F, 0x54,
                                 0x45, 0x31, 0x43, 0x48, 0x02, 0x00, 0x00, 0x10, 0x1B, 0x00, 0x00, 0x00};
// "JS" with data 00 00 00 "Nozzle Check" 00.
const unsigned char CMD_JOB_START[] = {0x4A, 0x53, 0x10, 0x00, 0x00, 0x00, 0x00, 0x4E, 0x6F, 0x7A,
                                       0x7A, 0x6C, 0x65, 0x20, 0x43, 0x68, 0x65, 0x63, 0x6B, 0x00};
// "LD" without data.
const unsigned char CMD_LD[] = {0x4C, 0x44, 0x00, 0x00};
// "NC" with data 00 00.
const unsigned char CMD_NC[] = {0x4E, 0x43, 0x02, 0x00, 0x00, 0x00};
// Carriage return, line feed, form feed, initialisation.
const unsigned char CMD_FF[] = {0x0D, 0x0A, 0x0C, 0x1B, 0x40};
// "JE" with data 00.
const unsigned char CMD_JOB_END[] = {0x4A, 0x45, 0x01, 0x00, 0x00};
// "rs" with data 01: the reset, sent unframed through the control request.
const unsigned char CMD_RS[] = {0x72, 0x73, 0x01, 0x00, 0x01};

// A command from one of the arrays above.
template <std::size_t N> CommandVO Command(const unsigned char (&bytes)[N])
{
    return CommandVO(bytes, static_cast<int>(N));
}

// The nozzle-check pattern command: "MI" with data 00 03 01 and the pattern number's low byte.
CommandVO MakeCommandMI(int pattern);
// The 92-byte nozzle-check job with the pattern command in the fourth place.
CommandVO NozzleCheckJob(int pattern);

} // namespace QXMosa
