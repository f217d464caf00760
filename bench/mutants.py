#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Mutation figures of a database built from a generated set of desktop files.

    python3 bench/mutants.py BINDIR WORKDIR [--apps 2000] [--mutants 1000] [--jobs 8] [--seed 1]

BINDIR holds lumirova and lubuildmirova6. In WORKDIR (emptied first) it writes APPS desktop
files, a mimeapps.list and a menu, builds the database, records the answers of six read commands
(mime, default, show, search, apps, menu), then makes MUTANTS mutants of the database, a quarter
of each kind: a few flipped bits, a cut at a random length, a zeroed 4 KiB block, and a
position field (factory table, section header, entry list, offer record) poisoned with a value
beyond the end, negative, or inside the header. Each command runs on its own copy of each mutant
(with the intact checksum index beside it, where the builder writes one); a run counts as wrong
when it exits 0 with another output than the intact file's. Of the wrong runs it counts those
whose mutant `lubuildmirova6 --check` finds (exit 1). Prints the counts per kind.
"""
import argparse, os, random, shutil, struct, subprocess, sys
from concurrent.futures import ThreadPoolExecutor

COMMANDS = [["mime", "text/plain"], ["default", "image/png"], ["show", "lumo-app17.desktop"],
            ["search", "Edit"], ["apps", "--all"], ["menu"]]
KINDS = ["bit flips", "truncation", "zeroed block", "poisoned position"]
TYPES = ["text/plain", "image/png", "image/jpeg", "text/html", "application/pdf", "audio/mpeg", "video/mp4",
         "application/xml", "text/x-csrc", "application/zip", "x-scheme-handler/http", "inode/directory"]
CATEGORIES = ["Office", "Graphics", "Development", "AudioVideo", "Network", "Utility", "System", "Education"]


def generate(home, apps, rng):
    appdir = os.path.join(home, "data", "applications")
    os.makedirs(appdir)
    for i in range(apps):
        types = rng.sample(TYPES, rng.randint(0, 4))
        with open(os.path.join(appdir, "lumo-app%d.desktop" % i), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Lumo Tool %d\nGenericName=%s Editor\n"
                    "Comment=Edits things number %d\nExec=lumo-app%d %%F\nIcon=lumo-app%d\n"
                    "Categories=%s;\nKeywords=tool;thing%d;\nMimeType=%s\n"
                    % (i, rng.choice(["Text", "Image", "Sound"]), i, i, i, rng.choice(CATEGORIES), i,
                       "".join(t + ";" for t in types)))
    os.makedirs(os.path.join(home, "config"))
    with open(os.path.join(home, "config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nimage/png=lumo-app5.desktop;\ntext/plain=lumo-app9.desktop;\n")


def env_for(home, database=None):
    env = dict(os.environ)
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_DATA_DIRS=os.path.join(home, "none"),
               XDG_CONFIG_DIRS=os.path.join(home, "none"), XDG_CURRENT_DESKTOP="LUMO", XDG_MENU_PREFIX="")
    env["XDG_DATA_DIRS"] += ":/usr/share"  # the MIME database
    if database:
        env["LUMOMIROVA"] = database
    return env


def run(argv, env):
    p = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=300)
    return p.returncode, p.stdout


def int_at(b, at):
    return struct.unpack(">i", b[at:at + 4])[0] if 0 <= at and at + 4 <= len(b) else 0


def position_fields(b):
    fields, at = [], 4
    while int_at(b, at) != 0 and at < 128:
        ident, section = int_at(b, at), int_at(b, at + 4)
        fields.append(at + 4)
        fields += [section + 4 * i for i in range(7 if ident == 1 else 3 if ident == 6 else 4)]
        entry_list = int_at(b, section + 8)
        fields += [entry_list + 4 + 4 * i for i in range(max(0, min(int_at(b, entry_list), 100000)))]
        if ident == 1:
            o = int_at(b, section + 20)
            while int_at(b, o) != 0:
                fields += [o, o + 4]
                o += 16
        at += 8
    return fields


def mutate(intact, kind, rng, fields):
    b = bytearray(intact)
    if kind == 0:
        for _ in range(rng.randint(1, 8)):
            bit = rng.randrange(len(b) * 8)
            b[bit // 8] ^= 1 << (bit % 8)
    elif kind == 1:
        del b[rng.randrange(len(b)):]
    elif kind == 2:
        at = rng.randrange(len(b))
        n = min(4096, len(b) - at)
        b[at:at + n] = bytes(n)
    else:
        field = rng.choice(fields)
        value = rng.choice([len(b) + rng.randrange(65536), -1 - rng.randrange(65536), 4 + 4 * rng.randrange(8)])
        b[field:field + 4] = struct.pack(">i", value)
    return bytes(b)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("bindir")
    ap.add_argument("workdir")
    ap.add_argument("--apps", type=int, default=2000)
    ap.add_argument("--mutants", type=int, default=1000)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    lumirova, builder = os.path.join(a.bindir, "lumirova"), os.path.join(a.bindir, "lubuildmirova6")
    rng = random.Random(a.seed)
    shutil.rmtree(a.workdir, ignore_errors=True)
    home = os.path.join(a.workdir, "home")
    generate(home, a.apps, rng)
    good = os.path.join(a.workdir, "good.db")
    if run([builder], env_for(home, good))[0] != 0:
        sys.exit("the build failed")
    intact = open(good, "rb").read()
    index = open(good + ".sum", "rb").read() if os.path.exists(good + ".sum") else None
    answers = [run([lumirova] + c, env_for(home, good)) for c in COMMANDS]
    fields = position_fields(intact)
    mutants = []
    for m in range(a.mutants):
        kind = m % 4
        mutant = mutate(intact, kind, rng, fields)
        if mutant != intact:
            mutants.append((m, kind, mutant))

    def place(path, mutant):
        with open(path, "wb") as f:
            f.write(mutant)
        if index is not None:
            with open(path + ".sum", "wb") as f:
                f.write(index)

    def one(item):
        m, kind, mutant = item
        wrong = []
        for c, command in enumerate(COMMANDS):
            path = os.path.join(a.workdir, "m%d-%d.db" % (m, c))
            place(path, mutant)
            status, out = run([lumirova] + command, env_for(home, path))
            if status == 0 and (status, out) != answers[c]:
                wrong.append(c)
            for leftover in (path, path + ".sum", path + ".lock"):
                if os.path.exists(leftover):
                    os.remove(leftover)
        found = False
        if wrong:
            path = os.path.join(a.workdir, "c%d.db" % m)
            place(path, mutant)
            found = run([builder, "--check"], env_for(home, path))[0] == 1
            for leftover in (path, path + ".sum", path + ".lock"):
                if os.path.exists(leftover):
                    os.remove(leftover)
        return kind, len(wrong), found

    totals = {k: [0, 0, 0, 0] for k in range(4)}  # mutants, runs, wrong runs, wrong runs --check finds
    with ThreadPoolExecutor(a.jobs) as pool:
        for kind, wrong, found in pool.map(one, mutants):
            t = totals[kind]
            t[0] += 1
            t[1] += len(COMMANDS)
            t[2] += wrong
            t[3] += wrong if found else 0
    print("database: %d bytes, %d desktop files, %d mutants" % (len(intact), a.apps, len(mutants)))
    print("kind\tmutants\truns\twrong with exit 0\tof those found by --check")
    for k in range(4):
        print("%s\t%d\t%d\t%d\t%d" % (KINDS[k], *totals[k]))
    print("all\t%d\t%d\t%d\t%d" % tuple(sum(t[i] for t in totals.values()) for i in range(4)))


if __name__ == "__main__":
    main()
