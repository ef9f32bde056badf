#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Reads holding register 0 of unit 0xFE with pymodbus 3.0's own TCP client.

Usage: pymodbus_client.py PORT

The request the client builds is the help text's read example (transaction 0,
unit 0xFE, function 3, offset 0, one register). The answer is decoded by the
client's socket framer; the script prints one line,
  OK function=<fc> unit=<unit> tid=<tid> registers=<r0,r1,...>
or FAIL <reason>, and exits 0 only for OK.
"""

import logging
import sys

from pymodbus.client import ModbusTcpClient
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.factory import ClientDecoder


def main():
    logging.basicConfig(level=logging.CRITICAL)
    port = int(sys.argv[1])
    client = ModbusTcpClient("127.0.0.1", port=port, timeout=5, retries=0)
    if not client.connect():
        print("FAIL connect", flush=True)
        return 1
    # The next transaction identifier the client takes is this one plus one:
    # start at 0, as the help text's request does.
    client.transaction.tid = 0xFFFF
    response = client.read_holding_registers(0, 1, slave=0xFE)
    client.close()
    if response.isError():
        print(f"FAIL {response}", flush=True)
        return 1
    return report(response)


def report(response):
    """Prints what the test compares: the response's fields as decoded."""
    print(
        f"OK function={response.function_code} unit={response.unit_id} "
        f"tid={response.transaction_id} "
        f"registers={','.join(str(r) for r in response.registers)}",
        flush=True,
    )
    return 0


def decode(hex_text):
    """Decodes the given bytes with the socket framer alone (no socket)."""
    framer = ModbusSocketFramer(ClientDecoder())
    results = []
    framer.processIncomingPacket(bytes.fromhex(hex_text), results.append, unit=0xFE)
    if len(results) != 1:
        print(f"FAIL decoded {len(results)} messages", flush=True)
        return 1
    response = results[0]
    return report(response)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--decode":
        sys.exit(decode(sys.argv[2]))
    sys.exit(main())
