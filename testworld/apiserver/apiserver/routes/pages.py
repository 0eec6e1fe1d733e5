"""Small HTML pages for the web views.

A page that calls functions the program binds lists the calls in a script
block of type "text/x-velmora-calls", one call a line: a name and literal
arguments in parentheses (numbers or double-quoted texts), run in order after
the page has loaded. A page may declare the size of its content
(`<meta name="velmora-content-size" content="WxH">`), which the web engine
reports as the page's content size.
"""
import html
import json


def page(title, text, calls=(), size=None):
    lines = "\n".join("%s(%s)" % (name, ", ".join(json.dumps(a, ensure_ascii=False) for a in args))
                      for name, args in calls)
    script = '<script type="text/x-velmora-calls">\n%s\n</script>\n' % lines if calls else ""
    meta = '<meta name="velmora-content-size" content="%dx%d">' % size if size else ""
    return ('<!DOCTYPE html>\n<html><head><meta charset="utf-8">%s<title>%s</title></head>\n'
            '<body><h1>%s</h1><p>%s</p>\n%s</body></html>\n'
            % (meta, html.escape(title), html.escape(title), html.escape(text), script))
