#!/usr/bin/env python3
"""A connection to HOST:PORT on stdin and stdout, every chunk held DELAY seconds each way.

usage: delay_proxy.py HOST PORT DELAY

Made to be ssh's ProxyCommand, where the kernel cannot delay packets (no netem): a chunk read
from either side is written to the other DELAY seconds after it arrived, in order, so a round
trip over the connection costs at least twice DELAY, as over a link of that one-way latency.
Throughput is not limited; chunks that arrive together leave together.
"""
import asyncio
import sys


async def pump(read, write, delay):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def send():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                await write(b"")
                return
            await write(data)

    sender = asyncio.ensure_future(send())
    while True:
        data = await read()
        queue.put_nowait((loop.time() + delay, data))
        if not data:
            break
    await sender


async def main(host, port, delay):
    loop = asyncio.get_running_loop()
    reader, writer = await asyncio.open_connection(host, port)
    stdin = asyncio.StreamReader(limit=1 << 20)
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stdin), sys.stdin.buffer)
    transport, protocol = await loop.connect_write_pipe(asyncio.streams.FlowControlMixin,
                                                        sys.stdout.buffer)
    stdout = asyncio.StreamWriter(transport, protocol, None, loop)

    async def to_socket(data):
        if data:
            writer.write(data)
            await writer.drain()
        elif writer.can_write_eof():
            writer.write_eof()

    async def to_stdout(data):
        if data:
            stdout.write(data)
            await stdout.drain()
        else:
            stdout.close()

    await asyncio.gather(pump(lambda: stdin.read(1 << 16), to_socket, delay),
                         pump(lambda: reader.read(1 << 16), to_stdout, delay))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    try:
        asyncio.run(main(sys.argv[1], int(sys.argv[2]), float(sys.argv[3])))
    except (BrokenPipeError, ConnectionResetError):
        pass
