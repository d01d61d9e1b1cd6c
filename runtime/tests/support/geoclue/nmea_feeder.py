#!/usr/bin/env python3
"""Serves NMEA sentences on a UNIX socket for GeoClue's NMEA source: one
$GPGGA fix a second for (-33.86085, 151.2093) to every connected reader.

    nmea_feeder.py <socket path>
"""
import os
import socket
import sys
import time


def sentence(body):
    check = 0
    for byte in body.encode("ascii"):
        check ^= byte
    return "$%s*%02X\r\n" % (body, check)


def fix():
    # 33 deg 51.6510 min S, 151 deg 12.5580 min E: -33.86085, 151.2093.
    now = time.gmtime()
    return sentence("GPGGA,%02d%02d%02d.00,3351.6510,S,15112.5580,E,1,08,0.9,10.0,M,0.0,M,,"
                    % (now.tm_hour, now.tm_min, now.tm_sec))


def main():
    path = sys.argv[1]
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(8)
    server.settimeout(0.25)
    readers = []
    next_fix = 0.0
    while True:
        try:
            reader, _ = server.accept()
            readers.append(reader)
            next_fix = 0.0  # a new reader gets a fix at once
        except socket.timeout:
            pass
        if time.monotonic() >= next_fix:
            line = fix().encode("ascii")
            for reader in list(readers):
                try:
                    reader.sendall(line)
                except OSError:
                    readers.remove(reader)
            next_fix = time.monotonic() + 1.0


if __name__ == "__main__":
    main()
