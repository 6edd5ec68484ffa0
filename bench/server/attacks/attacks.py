#!/usr/bin/env python3
"""Hostile loads on a quorvel-server of this repository, on loopback only and bounded in count
and time, so that the figures can be measured again:

  attacks.py SERVER_BINARY [ATTACK ...]
      attacks: bodies signed slow spam bigshares readers race parallel (default: all)

Each attack starts its own server on a fresh SQLite database in a temporary folder and prints
its figures: peak server memory (VmHWM), how long another client waits, poll answer sizes and
race outcomes.
"""
import http.client
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse


class Server:
    def __init__(self, binary, extra=()):
        self.dir = tempfile.TemporaryDirectory()
        self.db = os.path.join(self.dir.name, "attack.db")
        self.binary = binary
        self.proc = subprocess.Popen([binary, "--db", self.db, "--listen", "127.0.0.1:0", *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.proc.stdout.readline()
        while "listening on" not in line:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("server did not start")
        self.port = int(line.split("127.0.0.1:")[1].split()[0])
        threading.Thread(target=self.proc.stdout.read, daemon=True).start()

    def add_user(self, email, name):
        subprocess.run([self.binary, "--db", self.db, "user", "add", email, "--name", name],
                       input="attack-password-1\n", text=True, check=True, capture_output=True)

    def peak_mib(self):
        with open(f"/proc/{self.proc.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.dir.cleanup()


def request(port, path, body, content_type, token=None, timeout=30, source="127.0.0.1"):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout,
                                      source_address=(source, 0))
    headers = {"Content-Type": content_type}
    if token:
        headers["Authorization"] = "Bearer " + token
    conn.request("POST", path, body=body, headers=headers)
    response = conn.getresponse()
    data = response.read()
    conn.close()
    return response.status, data


def login(port, email):
    _, data = request(port, "/oauth2/api.v2.php",
                      json.dumps({"action": "login", "usuario": email,
                                  "contrasena": "attack-password-1"}), "application/json")
    answer = json.loads(data)
    return answer["token"], answer["user"]["id"]


def sync(port, token, **fields):
    status, data = request(port, "/api.sync.php", urllib.parse.urlencode(fields),
                           "application/x-www-form-urlencoded", token)
    return json.loads(data) if data.startswith(b"{") else {"status": status}, len(data)


def other_client_ms(port, source="127.0.0.2"):
    start = time.monotonic()
    try:
        request(port, "/oauth2/api.v2.php", '{"action":"check_connection"}', "application/json",
                timeout=20, source=source)
    except OSError:
        return None
    return (time.monotonic() - start) * 1000


def attack_bodies(binary):
    """30 parallel posts of a 16 MiB JSON array without a session."""
    server = Server(binary)
    body = ("[" + ",".join(["1"] * (8 * 1024 * 1024 - 1)) + "]").encode()
    results = []

    def post():
        try:
            status, _ = request(server.port, "/oauth2/api.v2.php", body, "application/json",
                                timeout=60)
            results.append(status)
        except OSError as error:
            results.append(type(error).__name__)

    threads = [threading.Thread(target=post) for _ in range(30)]
    for t in threads:
        t.start()
    time.sleep(0.5)
    waits = [other_client_ms(server.port) for _ in range(5)]
    for t in threads:
        t.join()
    print(f"bodies: 30 x 16 MiB without a session: answers {sorted(set(map(str, results)))}, "
          f"server peak {server.peak_mib():.0f} MiB, another client waited "
          f"{', '.join('-' if w is None else f'{w:.0f}' for w in waits)} ms")
    server.stop()


def attack_slow(binary):
    """2,000 connections from 127.0.0.1 trickling one byte every second for 30 s."""
    server = Server(binary)
    sockets = []
    for _ in range(2000):
        s = socket.socket()
        try:
            s.connect(("127.0.0.1", server.port))
            s.send(b"P")
            sockets.append(s)
        except OSError:
            s.close()
    waits = []
    for second in range(30):
        for s in list(sockets):
            try:
                s.send(b"O")
            except OSError:
                sockets.remove(s)
        if second % 5 == 0:
            waits.append(other_client_ms(server.port))
        time.sleep(1)
    alive = 0
    for s in sockets:
        s.setblocking(False)
        try:
            alive += 1 if s.recv(1) != b"" else 0
        except BlockingIOError:
            alive += 1
        except OSError:
            pass
        s.close()
    print(f"slow: 2,000 trickling connections from one address: {alive} still open after 30 s, "
          f"another address waited {', '.join('-' if w is None else f'{w:.0f}' for w in waits)} ms")
    server.stop()


def attack_spam(binary):
    """One user sends shares to another as fast as it can for 20 s."""
    server = Server(binary)
    server.add_user("spammer@example.com", "Spammer")
    server.add_user("victim@example.com", "Victim")
    token, uid = login(server.port, "spammer@example.com")
    victim_token, victim_id = login(server.port, "victim@example.com")
    end = time.monotonic() + 20
    sent = refused = 0
    while time.monotonic() < end:
        answer, _ = sync(server.port, token, action="share_widget", sender_id=uid,
                         receiver_email="victim@example.com", widget_type="postit", title="spam",
                         content="<p>" + "x" * 1000 + "</p>", widget_data='{"title":"spam"}',
                         permission="view")
        if answer.get("success"):
            sent += 1
        else:
            refused += 1
    start = time.monotonic()
    answer, size = sync(server.port, victim_token, action="check_all_updates", user_id=victim_id,
                        last_sync="2000-01-01 00:00:00")
    poll_ms = (time.monotonic() - start) * 1000
    print(f"spam: 20 s of share_widget: {sent} accepted, {refused} refused; the victim's poll "
          f"answer {size / 1e6:.2f} MB in {poll_ms:.0f} ms; server peak {server.peak_mib():.0f} MiB")
    server.stop()


def attack_signed(binary):
    """30 parallel signed-in share_widget posts of 16 MiB form bodies."""
    server = Server(binary)
    server.add_user("big@example.com", "Big")
    server.add_user("other@example.com", "Other")
    token, uid = login(server.port, "big@example.com")
    fields = urllib.parse.urlencode({
        "action": "share_widget", "sender_id": uid, "receiver_email": "other@example.com",
        "widget_type": "postit", "title": "big", "widget_data": '{"title":"big"}',
        "permission": "view"})
    room = 16 * 1024 * 1024 - len(fields) - len("&content=") - 16
    # Plain letters: the most text per byte of body, so the costliest to decode and store.
    body = (fields + "&content=" + "x" * room).encode()
    results = []

    def post():
        try:
            status, data = request(server.port, "/api.sync.php", body,
                                   "application/x-www-form-urlencoded", token, timeout=60)
            results.append(status)
        except OSError as error:
            results.append(type(error).__name__)

    threads = [threading.Thread(target=post) for _ in range(30)]
    for t in threads:
        t.start()
    waits = []
    for _ in range(10):
        time.sleep(0.2)
        waits.append(other_client_ms(server.port))
    for t in threads:
        t.join()
    counts = {str(s): results.count(s) for s in set(results)}
    print(f"signed: 30 x 16 MiB signed-in share_widget: answers {counts}, server peak "
          f"{server.peak_mib():.0f} MiB, another client waited "
          f"{', '.join('-' if w is None else f'{w:.0f}' for w in waits)} ms")
    server.stop()


def attack_bigshares(binary):
    """Ten senders offer one 8 MiB share each to one receiver, who then polls afresh."""
    server = Server(binary)
    server.add_user("victim@example.com", "Victim")
    senders = []
    for i in range(10):
        server.add_user(f"big{i}@example.com", f"Big {i}")
        senders.append(login(server.port, f"big{i}@example.com"))
    victim_token, victim_id = login(server.port, "victim@example.com")
    accepted = 0
    refusals = set()
    for token, uid in senders:
        answer, _ = sync(server.port, token, action="share_widget", sender_id=uid,
                         receiver_email="victim@example.com", widget_type="postit", title="big",
                         content="x" * (8 * 1024 * 1024), widget_data='{"title":"big"}',
                         permission="view")
        if answer.get("success"):
            accepted += 1
        else:
            refusals.add(answer.get("error", str(answer.get("status"))))
    before = server.peak_mib()
    start = time.monotonic()
    answer, size = sync(server.port, victim_token, action="check_all_updates", user_id=victim_id,
                        last_sync="2000-01-01 00:00:00")
    poll_ms = (time.monotonic() - start) * 1000
    print(f"bigshares: 10 x 8 MiB offered: {accepted} accepted, refused {sorted(refusals)}; "
          f"fresh poll {size / 1e6:.1f} MB in {poll_ms:.0f} ms; server peak "
          f"{before:.0f} MiB before the poll, {server.peak_mib():.0f} MiB after")
    server.stop()


def attack_readers(binary):
    """Twenty connections ask for the same 25 MB fresh poll at once and read nothing."""
    server = Server(binary)
    server.add_user("victim@example.com", "Victim")
    for i in range(3):
        server.add_user(f"big{i}@example.com", f"Big {i}")
        token, uid = login(server.port, f"big{i}@example.com")
        sync(server.port, token, action="share_widget", sender_id=uid,
             receiver_email="victim@example.com", widget_type="postit", title="big",
             content="x" * (8 * 1024 * 1024), widget_data='{"title":"big"}', permission="view")
    token, uid = login(server.port, "victim@example.com")
    body = urllib.parse.urlencode({"action": "check_all_updates", "user_id": uid,
                                   "last_sync": "2000-01-01 00:00:00"}).encode()
    head = ("POST /api.sync.php HTTP/1.1\r\nHost: x\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\n"
            f"Authorization: Bearer {token}\r\nContent-Length: {len(body)}\r\n\r\n").encode()
    sockets = []
    for _ in range(20):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", server.port))
        s.send(head + body)
        sockets.append(s)
    time.sleep(8)
    wait = other_client_ms(server.port)
    print(f"readers: 20 fresh polls of 25 MB left unread: server peak {server.peak_mib():.0f} MiB, "
          f"another client waited {'-' if wait is None else f'{wait:.0f}'} ms")
    for s in sockets:
        s.close()
    server.stop()


def attack_parallel(binary):
    """64 threads of one sender share at once: how many get past the per-minute limit."""
    server = Server(binary)
    server.add_user("burst@example.com", "Burst")
    for i in range(4):
        server.add_user(f"to{i}@example.com", f"To {i}")
    token, uid = login(server.port, "burst@example.com")
    barrier = threading.Barrier(64)
    accepted = []

    def one(i):
        barrier.wait()
        answer, _ = sync(server.port, token, action="share_widget", sender_id=uid,
                         receiver_email=f"to{i % 4}@example.com", widget_type="postit",
                         title="t", content="c", widget_data='{"title":"t"}', permission="view")
        accepted.append(bool(answer.get("success")))

    threads = [threading.Thread(target=one, args=(i,)) for i in range(64)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(f"parallel: 64 shares at once from one sender: {sum(accepted)} accepted "
          f"(limit 60 a minute)")
    server.stop()


def attack_race(binary):
    """A receiver's edit racing the sender's revoke, 300 rounds."""
    server = Server(binary)
    server.add_user("owner@example.com", "Owner")
    server.add_user("editor@example.com", "Editor")
    owner, owner_id = login(server.port, "owner@example.com")
    editor, editor_id = login(server.port, "editor@example.com")
    late = won = 0
    for round_ in range(300):
        answer, _ = sync(server.port, owner, action="share_widget", sender_id=owner_id,
                         receiver_email="editor@example.com", widget_type="postit", title="t",
                         content="c", widget_data='{"title":"t"}', permission="edit")
        if not answer.get("success"):
            time.sleep(1.1)  # the per-sender limit: wait for the next minute's room
            continue
        share = answer["share_id"]
        sync(server.port, editor, action="respond_to_share", user_id=editor_id, share_id=share,
             status="accepted")
        edit = {}
        barrier = threading.Barrier(2)

        def do_edit():
            barrier.wait()
            edit.update(sync(server.port, editor, action="update_shared_widget",
                             user_id=editor_id, share_id=share, content=f"r{round_}",
                             widget_data='{"title":"t"}')[0])

        def do_revoke():
            barrier.wait()
            sync(server.port, owner, action="revoke_share", user_id=owner_id, share_id=share)

        threads = [threading.Thread(target=do_edit), threading.Thread(target=do_revoke)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if not edit.get("success"):
            continue
        won += 1
        poll, _ = sync(server.port, owner, action="check_all_updates", user_id=owner_id,
                       last_sync="2000-01-01 00:00:00")
        for item in poll.get("items", []):
            if item["id"] == share and item["updated_at"] == edit.get("updated_at"):
                late += 1
    print(f"race: edits that succeeded {won}, of which written after the revoke {late}")
    server.stop()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = sys.argv[1]
    attacks = sys.argv[2:] or ["bodies", "signed", "slow", "spam", "bigshares",
                                   "readers", "race", "parallel"]
    for name in attacks:
        globals()["attack_" + name](binary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
