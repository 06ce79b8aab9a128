#!/usr/bin/env python3
"""FTP peer for tests: pyftpdlib serving one folder, with the logins the devices accept.

Devices take an empty USER as an anonymous login, which pyftpdlib refuses; this handler maps it to
"anonymous". Anonymous users may read and write. An optional named user with a password is added.
Prints "READY <port>" once listening and exits when its standard input closes, so that a crashed
test never leaves a server behind.
"""
import argparse
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class DeviceLikeHandler(FTPHandler):
    proto_cmds = dict(FTPHandler.proto_cmds)
    proto_cmds['USER'] = dict(proto_cmds['USER'], arg=None)

    def ftp_USER(self, line):
        return FTPHandler.ftp_USER(self, line or 'anonymous')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--host', default='127.0.0.1')
    ap.add_argument('--port', type=int, default=21)
    ap.add_argument('--root', required=True)
    ap.add_argument('--user', default='')
    ap.add_argument('--password', default='')
    args = ap.parse_args()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    auth = DummyAuthorizer()
    auth.add_anonymous(args.root, perm='elradfmwMT')
    if args.user:
        auth.add_user(args.user, args.password, args.root, perm='elradfmwMT')
    DeviceLikeHandler.authorizer = auth
    DeviceLikeHandler.use_gmt_times = True
    server = FTPServer((args.host, args.port), DeviceLikeHandler)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    print('READY %d' % server.address[1], flush=True)
    server.serve_forever()


if __name__ == '__main__':
    main()
