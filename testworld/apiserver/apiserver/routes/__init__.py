"""The route table: each area's routes, then the fallback. A later area adds
its module here; the core stays as it is."""
from apiserver.routes import account, accountmod, ads, catalog, driver, logs, probe, resources, testing, tokens, toolbox

AREAS = [testing, tokens, catalog, resources, toolbox, driver, ads, logs, account, accountmod, probe]


def table():
    routes = []
    for area in AREAS:
        routes.extend(area.ROUTES)
    return routes + testing.FALLBACK
