#!/usr/bin/env python3
"""A TCP proxy that holds every chunk DELAY milliseconds in each direction, keeping their order:
a link to a server far away (25 ms each way is a 50 ms round trip, an SSH tunnel to a cloud
server). It counts round trips per connection: each time the client sends after the server has
sent since the client last did. With the delay, what a client sends at once arrives together, so
a count is a round trip the client waited for. Every such send is written to LOG as
"CONNECTION EPOCH-SECONDS".

Usage: bench/delay-proxy.py LISTEN_PORT TARGET_HOST TARGET_PORT LOG [DELAY_MS]
"""

import asyncio
import itertools
import sys
import time


async def main(listen_port, target_host, target_port, log_path, delay):
    log = open(log_path, "a", buffering=1)
    numbers = itertools.count(1)

    async def carry(reader, writer, on_chunk):
        # Each chunk goes out `delay` after it came in, in order.
        queue = asyncio.Queue()

        async def send():
            loop = asyncio.get_running_loop()
            while True:
                due, data = await queue.get()
                if data is None:
                    break
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                writer.write(data)
                await writer.drain()
            writer.close()

        sender = asyncio.create_task(send())
        loop = asyncio.get_running_loop()
        try:
            while data := await reader.read(65536):
                on_chunk()
                queue.put_nowait((loop.time() + delay, data))
        except ConnectionError:
            pass
        queue.put_nowait((0, None))
        try:
            await sender
        except ConnectionError:
            pass

    async def serve(client_reader, client_writer):
        number = next(numbers)
        server_reader, server_writer = await asyncio.open_connection(target_host, target_port)
        last = {"side": "server"}

        def from_client():
            if last["side"] != "client":
                log.write(f"{number} {time.time():.6f}\n")
            last["side"] = "client"

        def from_server():
            last["side"] = "server"

        await asyncio.gather(carry(client_reader, server_writer, from_client),
                             carry(server_reader, client_writer, from_server))

    server = await asyncio.start_server(serve, "127.0.0.1", listen_port)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    asyncio.run(main(int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4],
                     (float(sys.argv[5]) if len(sys.argv) == 6 else 25.0) / 1000.0))
