#!/usr/bin/env python3
"""A build step that rewrites a program or library in place (the debug split)
runs in the step that makes that file. Were it a step of its own, the steps
that copy the file could run before it or while it writes, and the next build
would find the file newer than their copies and run them again.

  build_rewrites_check.py <build folder>

Reads the build's ninja file and names each image that one step makes and
another rewrites."""
import os
import re
import sys


def edges(text):
    """Each build statement with the lines of its variables, continuations joined."""
    lines = text.replace('$\n', '').split('\n')
    current = None
    for line in lines:
        if line.startswith('build '):
            if current:
                yield current
            current = [line]
        elif current is not None and line.startswith(' '):
            current.append(line)
        else:
            if current:
                yield current
            current = None
    if current:
        yield current


def outputs(statement, build):
    head = statement[0][len('build '):]
    head = head.replace('$$', '\0').replace('$ ', '\1').replace('$:', '\2')
    outs = head.split(':', 1)[0].replace('|', ' ').split()
    outs = [o for o in outs if not o.startswith('${cmake_ninja_workdir}')]
    names = [o.replace('\1', ' ').replace('\2', ':').replace('\0', '$') for o in outs]
    return {os.path.normpath(os.path.join(build, n)) for n in names}


def faults(build):
    build = os.path.abspath(build)
    with open(os.path.join(build, 'build.ninja'), encoding='utf-8') as f:
        statements = list(edges(f.read()))
    made_by = {}
    for index, statement in enumerate(statements):
        for out in outputs(statement, build):
            made_by[out] = index
    found = []
    for index, statement in enumerate(statements):
        for image in re.findall(r'-DIMAGE=(\S+)', '\n'.join(statement)):
            image = os.path.normpath(os.path.join(build, image))
            maker = made_by.get(image)
            if maker is not None and maker != index:
                found.append('%s is made by "%s" and rewritten by "%s"' % (
                    image, statements[maker][0][:120], statement[0][:120]))
    return found


def main():
    found = faults(sys.argv[1])
    for line in found:
        print(line, file=sys.stderr)
    if found:
        return 1
    print('every image is rewritten only by the step that makes it')
    return 0


if __name__ == '__main__':
    sys.exit(main())
