#!/usr/bin/python3
"""Parses a stored mail with Python's email package in its strict policy (any defect in a
header or part raises, and the script fails) and prints what the tests check, one "key=value" a
line (values in UTF-8, line breaks written as \\r and \\n). Names are read back through the
header objects of email.headerregistry, which decode encoded words and charset parameters only
where the standards allow them.
Usage: check_mail.py MESSAGE.eml [ORIGINAL_FILE]"""
import email
import email.policy
import hashlib
import sys


def out(key, value):
    value = str(value).replace("\r", "\\r").replace("\n", "\\n")
    sys.stdout.write("%s=%s\n" % (key, value))


def main():
    raw = open(sys.argv[1], "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.strict)
    out("defects", len(msg.defects))
    out("from", msg["From"])
    out("from_name", msg["From"].addresses[0].display_name if msg["From"].addresses else "")
    out("from_addr", msg["From"].addresses[0].addr_spec if msg["From"].addresses else "")
    out("subject", msg["Subject"])
    out("to", ",".join(a.addr_spec for a in msg["To"].addresses) if msg["To"] is not None else "")
    out("date", msg["Date"].datetime.isoformat() if msg["Date"] is not None else "")
    out("message_id", msg["Message-ID"] if msg["Message-ID"] is not None else "")
    out("header_defects", sum(len(v.defects) for _, v in msg.items()))
    out("content_type", msg.get_content_type())
    out("is_multipart", int(msg.is_multipart()))
    out("header_7bit", int(all(b < 0x80 for b in raw.split(b"\r\n\r\n", 1)[0])))
    parts = list(msg.iter_parts()) if msg.is_multipart() else []
    out("parts", len(parts))
    for i, part in enumerate(parts):
        out("part%d_type" % i, part.get_content_type())
        out("part%d_defects" % i, len(part.defects))
        if part.get_content_maintype() == "text":
            out("part%d_charset" % i, part.get_content_charset())
            out("part%d_text" % i, part.get_content())
        else:
            data = part.get_payload(decode=True) or b""
            out("part%d_filename" % i, part.get_filename())
            out("part%d_name_param" % i, part["Content-Type"].params.get("name"))
            out("part%d_filename_param" % i, part["Content-Disposition"].params.get("filename"))
            out("part%d_header_defects" % i, sum(len(v.defects) for _, v in part.items()))
            out("part%d_size" % i, len(data))
            out("part%d_sha256" % i, hashlib.sha256(data).hexdigest())
            if len(sys.argv) > 2:
                out("part%d_equal" % i, int(data == open(sys.argv[2], "rb").read()))


if __name__ == "__main__":
    main()
