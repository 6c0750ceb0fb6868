#!/usr/bin/env python3
"""A TCP relay that adds a round-trip time to every connection through it, for a benchmark on
a machine whose kernel has no netem: each new connection costs one round trip before its first
byte goes through (the TCP handshake), and every piece of data reaches the other side half a
round trip after it was sent. Bandwidth is not limited.

Usage: delay_proxy.py LISTEN_PORT_FILE TARGET_HOST TARGET_PORT RTT_MS
Listens on a free port of 127.0.0.1 and writes that port into LISTEN_PORT_FILE.
"""
import asyncio
import sys


async def pipe(reader, writer, delay, start):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                try:
                    writer.write_eof()
                except OSError:
                    pass
                return
            writer.write(data)
            await writer.drain()

    task = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(256 * 1024)
            due = max(loop.time(), start) + delay
            await queue.put((due, data if data else None))
            if not data:
                break
    except (ConnectionError, OSError):
        await queue.put((loop.time(), None))
    await task


async def main():
    port_file, host, port, rtt_ms = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    half = rtt_ms / 2000.0

    async def handle(client_reader, client_writer):
        loop = asyncio.get_running_loop()
        # The handshake's round trip: nothing goes through before it is over.
        start = loop.time() + 2 * half
        try:
            server_reader, server_writer = await asyncio.open_connection(host, port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer, half, start),
                             pipe(server_reader, client_writer, half, start),
                             return_exceptions=True)
        for w in (client_writer, server_writer):
            w.close()

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    with open(port_file, "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    async with server:
        await server.serve_forever()


asyncio.run(main())
