#!/usr/bin/env python3
"""FTP peer for tests: pyftpdlib serving one folder, with the logins the devices accept.

Devices take an empty USER as an anonymous login, which pyftpdlib refuses; this handler maps it to
"anonymous". Anonymous users may read and write. An optional named user with a password is added.

--late-abor makes it behave as servers that read ABOR only once the running transfer has ended: the
transfer goes on, its own reply ("226 Transfer complete." or a failure) goes out, and ABOR is then
answered "225 No transfer to ABOR.".
--throttle BYTES lets each data connection send that many bytes, in 1 KB chunks, then pause for about
two seconds (pyftpdlib's throttling), so that a test sees a file larger than that in progress.
--replies FILE appends every reply the server sends to FILE, one per line, so that a test can check
what the server really said.

Prints "READY <port>" once listening and exits when its standard input closes, so that a crashed
test never leaves a server behind.
"""
import argparse
import logging
import os
import sys
import threading
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, FileProducer, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class DeviceLikeHandler(FTPHandler):
    proto_cmds = dict(FTPHandler.proto_cmds)
    proto_cmds['USER'] = dict(proto_cmds['USER'], arg=None)
    late_abor = False
    replies_file = None
    abor_waiting = False

    def ftp_USER(self, line):
        return FTPHandler.ftp_USER(self, line or 'anonymous')

    def ftp_ABOR(self, line):
        if not self.late_abor:
            return FTPHandler.ftp_ABOR(self, line)
        if self.data_channel is not None and not self.data_channel.transfer_finished:
            self.abor_waiting = True
            return
        if self._dtp_acceptor is not None or self._dtp_connector is not None:
            self._shutdown_connecting_dtp()
        if self.data_channel is not None:
            self.data_channel.close()
            self.data_channel = None
        self.respond("225 No transfer to ABOR.")

    def respond(self, resp, *args, **kwargs):
        if self.replies_file:
            with open(self.replies_file, 'a') as f:
                f.write(resp + '\n')
        FTPHandler.respond(self, resp, *args, **kwargs)
        # The transfer's own reply has gone out: now the ABOR read after it is answered.
        if self.abor_waiting and resp[:1] in ('2', '4', '5'):
            self.abor_waiting = False
            self.respond("225 No transfer to ABOR.")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--host', default='127.0.0.1')
    ap.add_argument('--port', type=int, default=21)
    ap.add_argument('--root', required=True)
    ap.add_argument('--user', default='')
    ap.add_argument('--password', default='')
    ap.add_argument('--late-abor', action='store_true')
    ap.add_argument('--replies', default='')
    ap.add_argument('--throttle', type=int, default=0)
    args = ap.parse_args()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    # Anonymous write access is what these tests want.
    warnings.filterwarnings("ignore", message="write permissions assigned to anonymous user")
    auth = DummyAuthorizer()
    auth.add_anonymous(args.root, perm='elradfmwMT')
    if args.user:
        auth.add_user(args.user, args.password, args.root, perm='elradfmwMT')
    DeviceLikeHandler.authorizer = auth
    DeviceLikeHandler.use_gmt_times = True
    DeviceLikeHandler.late_abor = args.late_abor
    DeviceLikeHandler.replies_file = args.replies or None
    if args.throttle > 0:
        class Throttled(ThrottledDTPHandler):
            write_limit = args.throttle
            read_limit = args.throttle
            ac_out_buffer_size = 1024
        FileProducer.buffer_size = 1024
        DeviceLikeHandler.dtp_handler = Throttled
    server = FTPServer((args.host, args.port), DeviceLikeHandler)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    print('READY %d' % server.address[1], flush=True)
    server.serve_forever(timeout=0.2)


if __name__ == '__main__':
    main()
