#!/ usr / bin / env python3
"""A fake AI provider on 127.0.0.1 for the assistant's tests.

It speaks the streamed wire format the request's path asks for:
/chat/completions (OpenAI Chat Completions, also the OpenAI-compatible
providers), /v1/messages (Anthropic Messages) and
/models/{model}:streamGenerateContent (Gemini). Each POST takes the next
reply of the script file (a JSON list), written by the test:

  {"status": 200, "headers": {...}, "body": "...",           # a refusal
   "text": ["Hel", "lo"], "reasoning": ["..."],
   "tools": [{"id": "call_1", "name": "read_document", "arguments": ["{\\"docu", "mentId\\": \\"x\\"}"]}],
   "usage": [12, 5], "finish": true, "delay_ms": 0, "cut": false}

Paths under /tavily, /brave and /exa answer as those search APIs do, from
a script entry {"status": 200, "results": [{"title", "url", "snippet",
"published"}]}; Brave's is a GET.

Every request is appended to requests.jsonl in the folder, and every
connection the service closed before the reply ended to closed.jsonl (with
the time it was seen), so a test can check both. Prints "port N" once ready.
"""

import json
import os
import select
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FOLDER = sys.argv[1]
LOCK = threading.Lock()
NEXT = [0]


def next_reply():
    with LOCK:
        with open(os.path.join(FOLDER, "script.json")) as f:
            script = json.load(f)
        i = NEXT[0]
        NEXT[0] += 1
    return script[i] if i < len(script) else {"text": ["(no more script)"]}


def append(name, record):
    with LOCK:
        with open(os.path.join(FOLDER, name), "a") as f:
            f.write(json.dumps(record) + "\n")


def openai_events(r):
    out = []
    for piece in r.get("reasoning", []):
        out.append({"choices": [{"index": 0, "delta": {"reasoning_content": piece}}]})
    for piece in r.get("text", []):
        out.append({"choices": [{"index": 0, "delta": {"content": piece}}]})
    for n, tool in enumerate(r.get("tools", [])):
        out.append({"choices": [{"index": 0, "delta": {"tool_calls": [
            {"index": n, "id": tool["id"], "type": "function", "function": {"name": tool["name"], "arguments": ""}}]}}]})
        for piece in tool["arguments"]:
            out.append({"choices": [{"index": 0, "delta": {"tool_calls": [{"index": n, "function": {"arguments": piece}}]}}]})
    events = [("", e) for e in out]
    if r.get("finish", True):
        reason = "tool_calls" if r.get("tools") else "stop"
        events.append(("", {"choices": [{"index": 0, "delta": {}, "finish_reason": reason}]}))
        u = r.get("usage", [10, 5])
        events.append(("", {"choices": [], "usage": {"prompt_tokens": u[0], "completion_tokens": u[1]}}))
        events.append(("", "[DONE]"))
    return events


def anthropic_events(r):
    u = r.get("usage", [10, 5])
    events = [("message_start", {"type": "message_start", "message": {"usage": {"input_tokens": u[0], "output_tokens": 1}}})]
    index = 0
    if r.get("reasoning"):
        events.append(("content_block_start", {"type": "content_block_start", "index": index, "content_block": {"type": "thinking", "thinking": ""}}))
        for piece in r["reasoning"]:
            events.append(("content_block_delta", {"type": "content_block_delta", "index": index, "delta": {"type": "thinking_delta", "thinking": piece}}))
        events.append(("content_block_stop", {"type": "content_block_stop", "index": index}))
        index += 1
    if r.get("text"):
        events.append(("content_block_start", {"type": "content_block_start", "index": index, "content_block": {"type": "text", "text": ""}}))
        for piece in r["text"]:
            events.append(("content_block_delta", {"type": "content_block_delta", "index": index, "delta": {"type": "text_delta", "text": piece}}))
        events.append(("content_block_stop", {"type": "content_block_stop", "index": index}))
        index += 1
    for tool in r.get("tools", []):
        events.append(("content_block_start", {"type": "content_block_start", "index": index, "content_block": {"type": "tool_use", "id": tool["id"], "name": tool["name"], "input": {}}}))
        for piece in tool["arguments"]:
            events.append(("content_block_delta", {"type": "content_block_delta", "index": index, "delta": {"type": "input_json_delta", "partial_json": piece}}))
        events.append(("content_block_stop", {"type": "content_block_stop", "index": index}))
        index += 1
    if r.get("finish", True):
        reason = "tool_use" if r.get("tools") else "end_turn"
        events.append(("message_delta", {"type": "message_delta", "delta": {"stop_reason": reason}, "usage": {"output_tokens": u[1]}}))
        events.append(("message_stop", {"type": "message_stop"}))
    return events


def gemini_events(r):
    events = []
    for piece in r.get("reasoning", []):
        events.append(("", {"candidates": [{"content": {"role": "model", "parts": [{"text": piece, "thought": True}]}}]}))
    for piece in r.get("text", []):
        events.append(("", {"candidates": [{"content": {"role": "model", "parts": [{"text": piece}]}}]}))
    for tool in r.get("tools", []):
        args = json.loads("".join(tool["arguments"]) or "{}")
        events.append(("", {"candidates": [{"content": {"role": "model", "parts": [{"functionCall": {"name": tool["name"], "args": args}}]}}]}))
    if r.get("finish", True):
        u = r.get("usage", [10, 5])
        events.append(("", {"candidates": [{"content": {"role": "model", "parts": []}, "finishReason": "STOP"}],
                            "usageMetadata": {"promptTokenCount": u[0], "candidatesTokenCount": u[1]}}))
    return events


def search_reply(path, r):
    results = r.get("results", [])
    if path.startswith("/tavily"):
        return {"query": "", "results": [{"title": x["title"], "url": x["url"], "content": x.get("snippet", ""),
                                          "score": 0.9, "published_date": x.get("published")} for x in results]}
    if path.startswith("/brave"):
        return {"type": "search", "web": {"type": "search", "results": [
            {"title": x["title"], "url": x["url"], "description": x.get("snippet", ""), "page_age": x.get("published")}
            for x in results]}}
    return {"requestId": "r1", "results": [{"id": x["url"], "title": x["title"], "url": x["url"],
                                            "publishedDate": x.get("published"), "text": x.get("snippet", "")}
                                           for x in results]}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer_search(self, body):
        append("requests.jsonl", {"path": self.path, "headers": dict(self.headers), "body": body})
        r = next_reply()
        status = r.get("status", 200)
        data = (r["body"] if "body" in r else json.dumps(search_reply(self.path, r))).encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def do_GET(self):
        self.answer_search(None)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8")
        if self.path.startswith(("/tavily", "/brave", "/exa")):
            return self.answer_search(json.loads(body or "null"))
        append("requests.jsonl", {"path": self.path, "headers": dict(self.headers), "body": json.loads(body or "null")})
        r = next_reply()
        status = r.get("status", 200)
        self.send_response(status)
        for name, value in r.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Connection", "close")
        if status != 200:
            data = r.get("body", "").encode("utf-8")
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        self.send_header("Content-Type", "text/event-stream")
        self.end_headers()
        self.wfile.flush()
        if "/v1/messages" in self.path:
            events = anthropic_events(r)
        elif ":streamGenerateContent" in self.path:
            events = gemini_events(r)
        else:
            events = openai_events(r)
        if r.get("cut"):
            events = events[: max(1, len(events) // 2)]
        delay = r.get("delay_ms", 0) / 1000.0
        sock = self.connection
        for name, data in events:
            text = data if isinstance(data, str) else json.dumps(data)
            frame = (f"event: {name}\n" if name else "") + f"data: {text}\n\n"
            try:
                self.wfile.write(frame.encode("utf-8"))
                self.wfile.flush()
            except OSError:
                append("closed.jsonl", {"at": time.time()})
                return
            if delay:
#Waiting for the next event, watch for the service hanging up.
                readable, _, _ = select.select([sock], [], [], delay)
                if readable and not sock.recv(1, socket.MSG_PEEK):
                    append("closed.jsonl", {"at": time.time()})
                    return
        self.close_connection = True


# Room for many streams opened at once (the benchmark opens 200).
ThreadingHTTPServer.request_queue_size = 512
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(f"port {server.server_address[1]}", flush=True)
server.serve_forever()
