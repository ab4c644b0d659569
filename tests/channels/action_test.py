def test(results, ctx):
    pass

def releases(ctx):
    return ctx.scratch
