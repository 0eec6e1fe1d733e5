"""The faults a test arms on a path (/_fault?path=P&<switch>=<value>): one
table, one entry a switch. An entry says how its value is read, what it does
(the server's help prints it), whether it needs a route that streams a file
(a route that answers whole JSON or text cannot act on it, so arming it there
is refused) and whether it acts on the body as it is sent (a whole answer is
then streamed so that it can). How each fault acts on the wire is in
core.send_stream; how an armed fault is taken for a request is here.
"""


def number(text):
    return int(text)


def flag(text):
    return text not in ("", "0")


class Switch:
    def __init__(self, name, read, text, files_only=False, on_body=False, modifiers=(), take=None):
        self.name = name
        self.read = read
        self.text = text
        self.files_only = files_only  # acts only on a route that streams a file
        self.on_body = on_body        # acts on the body as it is sent
        self.modifiers = modifiers    # (name, default) read with it, kept beside it
        # A fault without its own rule applies to every request of its path
        # while armed.
        self.take = take or (lambda armed, method, out: armed[name])


def take_fail500(armed, method, out):
    """The next k requests get a 500."""
    if armed["fail500"] <= 0:
        return None
    armed["fail500"] -= 1
    out["failstatus"] = armed.get("failstatus", 500)
    return True


def take_cut(armed, method, out):
    """Counts only requests that get a body (not HEAD) and that no 500 took;
    skip lets the first j of them through."""
    if method == "HEAD" or out.get("fail500"):
        return None
    if armed.get("skip", 0) > 0:
        armed["skip"] -= 1
        return None
    count = armed.get("cutcount", 1)
    if count == 0:
        return None
    if count > 0:
        armed["cutcount"] = count - 1
    return armed["cut"]


SWITCHES = [
    Switch("fail500", number, "fail500=<k>: the next k requests get a 500; failstatus=<code> gives them that "
           "status instead", modifiers=(("failstatus", 500),), take=take_fail500),
    Switch("cut", number, "cut=<n>: the connection closes after n bytes of the body; cutcount=<k> requests "
           "(default 1, -1 for all), skip=<j> lets the next j requests through first (as a size probe before "
           "the transfer)", on_body=True, modifiers=(("cutcount", 1), ("skip", 0)), take=take_cut),
    Switch("trickle", number, "trickle=<ms>: a pause of ms between 16 KiB pieces (a cleared trickle also ends "
           "in the transfer under way)", on_body=True),
    Switch("norange", flag, "norange=1: Range is ignored (200 with the whole body)"),
    Switch("stall", number, "stall=<n>: silence after byte n of the body, the connection held open",
           on_body=True),
    Switch("wrong", flag, "wrong=1: every byte of the file changed, the length kept", files_only=True),
    Switch("rangestatus", number, "rangestatus=<code>: a request with Range gets that status and no part of "
           "the file", files_only=True),
]
BY_NAME = {switch.name: switch for switch in SWITCHES}
MODIFIERS = {name: switch for switch in SWITCHES for name, _ in switch.modifiers}
CONTROL = ("path", "clear")


def help_lines():
    """One line a switch, for the server's help."""
    return [switch.text + (" (only on a path that serves a file)" if switch.files_only else "")
            for switch in SWITCHES]


def arm(armed, query, streams_files):
    """Adds the query's switches to a path's armed faults (a dict, changed
    only when the whole query is accepted); answers None or why the query is
    refused. streams_files: whether the path's route streams a file."""
    unknown = sorted(k for k in query if k not in BY_NAME and k not in MODIFIERS and k not in CONTROL)
    if unknown:
        return "unknown switch: %s (the switches: %s)" % (", ".join(unknown), ", ".join(BY_NAME))
    for name in query:
        if name in MODIFIERS and MODIFIERS[name].name not in query:
            return "%s goes with %s" % (name, MODIFIERS[name].name)
    new = {}
    for name, switch in BY_NAME.items():
        if name not in query:
            continue
        if switch.files_only and not streams_files:
            return "%s cannot act on this path: its route answers whole, it streams no file" % name
        try:
            new[name] = switch.read(query[name])
            for modifier, default in switch.modifiers:
                new[modifier] = int(query.get(modifier, str(default)))
        except ValueError:
            return "bad number for %s" % name
    armed.update(new)
    return None


def take(armed, method):
    """The faults that apply to this request of the path, counted down where
    they count requests."""
    out = {}
    for switch in SWITCHES:
        if switch.name in armed:
            value = switch.take(armed, method, out)
            if value is not None:
                out[switch.name] = value
    return out


def acts_on_body(fault):
    """Whether a whole answer must be streamed for one of these faults to act."""
    return any(BY_NAME[name].on_body for name in fault if name in BY_NAME)
