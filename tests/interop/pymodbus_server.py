#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A Modbus/TCP device made with pymodbus 3.0, for the interop tests.

Serves unit 0xFE on 127.0.0.1 at a port the system chooses, with holding
registers 0..9 holding 0x1234, 0x5678, 0, 0, ... (addresses counted from 0).
Prints "PORT <n>" on one line once it listens, then serves until killed or
until its standard input closes (so it never outlives the test that ran it).
"""

import asyncio
import logging
import sys

from pymodbus.datastore import (
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
)
from pymodbus.server import StartAsyncTcpServer

UNIT = 0xFE
REGISTERS = [0x1234, 0x5678] + [0] * 8


async def main():
    logging.basicConfig(level=logging.CRITICAL)
    store = ModbusSlaveContext(
        hr=ModbusSequentialDataBlock(0, REGISTERS), zero_mode=True
    )
    context = ModbusServerContext(slaves={UNIT: store}, single=False)
    # defer_start: the server object comes back unstarted, so that we can ask
    # it for the port the system chose.
    server = await StartAsyncTcpServer(
        context=context, address=("127.0.0.1", 0), defer_start=True
    )
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    port = server.server.sockets[0].getsockname()[1]
    print(f"PORT {port}", flush=True)

    # Ends when the test closes our standard input or kills us.
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    await server.shutdown()
    task.cancel()


if __name__ == "__main__":
    asyncio.run(main())
