/*
 * Checks how URL paths are read from expressions, and how served routes and outgoing requests are
 * recognised in JavaScript, TypeScript and Python sources. Two formatters flatten the route and
 * request records into short lines, which the tables compare as whole lists. The file path is an
 * input as well as the source: some locations create routes by themselves, and Python `path(...)`
 * entries count in a urls.py but not in a views.py.
 */
#include "TovakCore/code/RouteScanner.h"
#include "tests/code/OutlineTestSupport.h"

#include <gtest/gtest.h>

namespace tovak::test {
namespace {

// "GET,POST /path L3 handler ?" (? = prefix unknown), "ANY" for any method.
Lines routes(const FileOutline& o) {
    Lines out;
    for (const auto& r : o.routes) {
        std::string m;
        // The separator is added when m already holds text, so it comes before each method but the
        // first: GET and POST become "GET,POST". An empty method list leaves m empty, which the
        // next statement prints as "ANY".
        for (const auto& x : r.methods) m += (m.empty() ? "" : ",") + x;
        out.push_back((m.empty() ? "ANY" : m) + " " + r.path + " L" + std::to_string(r.line) +
                      (r.handler ? " " + *r.handler : "") + (r.prefixUnknown ? " ?" : ""));
    }
    return out;
}

// "GET /path L1 based", "- /path L1" for an unknown method.
Lines requests(const FileOutline& o) {
    Lines out;
    for (const auto& r : o.requests)
        out.push_back(r.method.value_or("-") + " " + r.path + " L" + std::to_string(r.line) + (r.based ? " based" : ""));
    return out;
}

// The path reader works on tokens, not on text, so the lambda tokenizes as JavaScript and passes
// the full token range. Concatenation and template literals must end in the same path text, with
// "*" for whatever is not known from the source.
TEST(RouteScanner, PathTextAndJoining) {
    auto text = [](const std::string& source) {
        auto tokens = tokenize(source, false);
        return routePathText(tokens, 0, tokens.size());
    };
    EXPECT_EQ(text("'/api/users/' + id"), "/api/users/*");
    EXPECT_EQ(text("`/api/users/${id}`"), "/api/users/*");
    EXPECT_EQ(text("`${BASE}/users`"), "*/users");
    // Two unknown pieces in a row, `a` and `b.c`, collapse into a single "*".
    EXPECT_EQ(text("'http://x.io/' + a + b.c"), "http://x.io/*");
    // A literal without a leading slash is not taken as a path, even 'api/users'. This keeps
    // ordinary strings, such as the key in a `get` call, from turning into routes.
    EXPECT_EQ(text("'users'"), std::nullopt);
    EXPECT_EQ(text("'api/users'"), std::nullopt);
    EXPECT_EQ(text("url"), std::nullopt);
    // Joining supplies a missing slash and never doubles one: "users" with ":id" gives
    // "/users/:id", and "/api/" with "/items" gives "/api/items". Two empty parts give "/", but an
    // empty second part adds no trailing slash to "/p".
    EXPECT_EQ(joinRoutePath("users", ":id"), "/users/:id");
    EXPECT_EQ(joinRoutePath("/api/", "/items"), "/api/items");
    EXPECT_EQ(joinRoutePath("", ""), "/");
    EXPECT_EQ(joinRoutePath("/p", ""), "/p");
}

// The same call shape can be a route or a request. With receivers like app, router or server, a
// plain name as last argument is a handler; `users.get('/x', ...)` becomes a route when it is
// given a function literal and is a request when given `params`. For fetch, no options means GET,
// while options without a method leave the method unknown.
TEST(RouteScanner, JavaScriptRoutesAndRequests) {
    struct Case {
        const char* source;
        Lines routes;
        Lines requests;
    } cases[] = {
        {"app.get('/users/:id', (req, res) => res.send(1))", {"GET /users/:id L1"}, {}},
        {"router.get('/users', auth, usersController.list)", {"GET /users L1 list ?"}, {}},
        {"server.post('/x', h)\nfastify.delete('/y', h)\nkoa.all('/z', h)", {"POST /x L1 h", "DELETE /y L2 h", "ANY /z L3 h ?"}, {}},
        {"adminRouter.put('/a', h)", {"PUT /a L1 h ?"}, {}},
        {"users.get('/x', async (req, res) => 1)", {"GET /x L1 ?"}, {}},
        {"users.get('/x', function (req) {})", {"GET /x L1 ?"}, {}},
        {"users.get('/x', params)", {}, {"GET /x L1 based"}},
        {"cache.get('/key', fallback)", {}, {"GET /key L1 based"}},
        {"api.get(`/users/${id}`)", {}, {"GET /users/* L1 based"}},
        {"axios.get('/users')", {}, {"GET /users L1"}},
        {"userService.post('/u', body, cfg)", {}, {"POST /u L1 based"}},
        {"http.get<User[]>('/list')", {}, {"GET /list L1 based"}},
        {"fetch('/api/items')", {}, {"GET /api/items L1"}},
        {"fetch('/api/items', { headers })", {}, {"- /api/items L1"}},
        {"fetch('/api/items', { method: 'post' })", {}, {"POST /api/items L1"}},
        {"useSWR('/api/me', fetcher)", {}, {"GET /api/me L1"}},
        {"window.fetch('/x')", {}, {}},
        {"fetch(url)", {}, {}},
        {"axios('/x')", {}, {"GET /x L1 based"}},
        {"axios({ url: '/api/save', method: 'put' })", {}, {"PUT /api/save L1"}},
        {"api({ url: '/x' })", {}, {"GET /x L1 based"}},
        {"client({ url: `/a/${b}`, data })", {}, {"GET /a/* L1 based"}},
        {"fetch('api/users')", {}, {}},
        {"@Controller('users')\nclass U {\n  @Get(':id')\n  async findOne() {}\n  @Post()\n  @HttpCode(204)\n  create() {}\n}",
         {"GET /users/:id L3 findOne ?", "POST /users L5 create ?"}, {}},
        {"@Controller()\nclass U { @Post() make() {} @All('x') any() {} @get('y') low() {} }",
         {"POST / L2 make ?", "ANY /x L2 any ?"}, {}},
        {"@Controller(PREFIX)\nclass U { @Get('a') a() {} }\n@Controller('b')\nclass V { @Put('c') c() {} }",
         {"PUT /b/c L4 c ?"}, {}},
    };
    for (const auto& c : cases) {
        FileOutline o = outlined("src/server.ts", c.source);
        EXPECT_EQ(routes(o), c.routes) << c.source;
        EXPECT_EQ(requests(o), c.requests) << c.source;
    }
}

TEST(RouteScanner, FileLocationRoutes) {
    // Only GET and DELETE are exported functions here. POST lacks the export and the last GET is a
    // class method, so neither may show up in the expectations below.
    const std::string handlers = "export async function GET() {}\nexport function DELETE() {}\nfunction POST() {}\n"
                                 "class X { GET() {} }";
    EXPECT_EQ(routes(outlined("src/app/api/users/[id]/route.ts", handlers)),
              (Lines{"GET /api/users/[id] L1 GET", "DELETE /api/users/[id] L2 DELETE"}));
    // A segment in parentheses and one starting with "@" organise files and are not part of the
    // URL, so just "cart" remains.
    EXPECT_EQ(routes(outlined("app/(shop)/@modal/cart/route.js", handlers)),
              (Lines{"GET /cart L1 GET", "DELETE /cart L2 DELETE"}));
    EXPECT_TRUE(routes(outlined("app/cart/route.ts", "export function helper() {}")).empty());
    EXPECT_EQ(routes(outlined("pages/api/users/index.ts", "app.get('/other', (q, r) => 1)")),
              (Lines{"ANY /api/users L1", "GET /other L1"}));
    EXPECT_EQ(routes(outlined("web/pages/api/[...slug].js", "")), Lines{"ANY /api/[...slug] L1"});
    // The directory must be exactly "api"; a name that merely starts with it does not count.
    EXPECT_TRUE(routes(outlined("pages/apiary/x.ts", "")).empty());
}

// Prefixes given to APIRouter or Blueprint are joined in front, and the "?" still stays, since
// such a router can be mounted under a further prefix elsewhere. A decorator followed by a class
// keeps its route but has no handler. In urls.py, paths gain a leading slash, `include` and
// `re_path` entries are passed over, and `views.UserDetail.as_view()` is reduced to UserDetail.
TEST(RouteScanner, PythonRoutes) {
    struct Case {
        const char* path;
        const char* source;
        Lines routes;
    } cases[] = {
        {"api.py", "router = APIRouter(prefix='/shop')\n@router.get('/items/{item_id}')\nasync def read_item(item_id): ...",
         {"GET /shop/items/{item_id} L2 read_item ?"}},
        {"api.py", "@app.route('/login', methods=['GET', 'POST'])\ndef login(): pass", {"GET,POST /login L1 login"}},
        {"api.py", "bp = Blueprint('auth', __name__, url_prefix='/auth')\n@bp.route('/x')\ndef x(): pass",
         {"GET /auth/x L2 x ?"}},
        {"api.py", "@router.api_route('/x')\ndef x(): pass", {"ANY /x L1 x ?"}},
        {"api.py", "@app.post(f'/u/{id}')\n@login_required\nclass Nope: pass", {"POST /u/{id} L1"}},
        {"api.py", "@app.get('relative')\ndef f(): pass\n@app.cache('/x')\ndef g(): pass", {}},
        {"app/urls.py",
         "urlpatterns = [\n  path('users/<int:pk>/', views.UserDetail.as_view()),\n  path('api/', include('app.urls')),\n"
         "  re_path(r'^x', views.x),\n  path('home', views.home, name='home'),\n]",
         {"ANY /users/<int:pk>/ L2 UserDetail ?", "ANY /home L5 home ?"}},
        {"app/views.py", "path('users/', views.users)", {}},
    };
    for (const auto& c : cases) {
        FileOutline o = outlined(c.path, c.source);
        EXPECT_EQ(routes(o), c.routes) << c.source;
        EXPECT_TRUE(o.requests.empty());
    }
}

} // namespace
} // namespace tovak::test
