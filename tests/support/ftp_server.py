#!/usr/bin/python3
"""A real FTP server for the tests: serves ROOT anonymously (read, write, delete) on ADDRESS:PORT.

Prints "READY <port>" on standard output once it listens, then serves until it is terminated or its
standard input closes (so that it never outlives the test that started it).
"""
import logging
import os
import sys
import threading
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    address, port, root = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    logging.basicConfig(level=getattr(logging, os.environ.get("KVL_FTP_LOG", "WARNING")))
    # Anonymous write access is what these tests want.
    warnings.filterwarnings("ignore", message="write permissions assigned to anonymous user")
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "pyftpdlib test server ready."
    server = FTPServer((address, port), handler)
    print("READY %d" % server.address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    main()
