#include "platform/Url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Cases = std::vector<std::pair<const char*, const char*>>;

std::string Combine(const std::string& base, const std::string& ref) {
    std::string out = "<failed>";
    url::CombineUrl(base, ref, out);
    return out;
}

void ExpectCombined(const std::string& base, const Cases& cases) {
    for (const auto& c : cases) EXPECT_EQ(Combine(base, c.first), c.second) << "reference: " << c.first;
}

url::CUrlParts Crack(const std::string& u) {
    url::CUrlParts p;
    EXPECT_TRUE(url::CrackUrl(u, p)) << u;
    return p;
}

// All fields on one line: scheme|user|password|host|port|path|query|fragment.
std::string Fields(const std::string& u) {
    const url::CUrlParts p = Crack(u);
    return p.m_strScheme + '|' + p.m_strUser + '|' + p.m_strPassword + '|' + p.m_strHost + '|' +
           std::to_string(p.m_nPort) + '|' + p.m_strPath + '|' + p.m_strQuery + '|' + p.m_strFragment;
}

const char kRfcBase[] = "http://a/b/c/d;p?q";

}  // namespace

TEST(Url, Rfc3986NormalExamples) {
    ExpectCombined(kRfcBase, {
        {"g:h", "g:h"},           {"g", "http://a/b/c/g"},        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},           {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"}, {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"}, {"g;x?y#s", "http://a/b/c/g;x?y#s"}, {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},    {"./", "http://a/b/c/"},        {"..", "http://a/b/"},
        {"../", "http://a/b/"},    {"../g", "http://a/b/g"},       {"../..", "http://a/"},
        {"../../", "http://a/"},   {"../../g", "http://a/g"},
    });
}

TEST(Url, Rfc3986AbnormalExamples) {
    ExpectCombined(kRfcBase, {
        {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},      {"g.", "http://a/b/c/g."},        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},  {"..g", "http://a/b/c/..g"},      {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"}, {"g/./h", "http://a/b/c/g/h"},    {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},   {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},   {"g#s/../x", "http://a/b/c/g#s/../x"},
        // The lenient reading browsers use, not the strict "http:g".
        {"http:g", "http://a/b/c/g"},
    });
    // An empty query in the reference replaces the base's; none keeps it.
    EXPECT_EQ(Combine(kRfcBase, "?"), "http://a/b/c/d;p?");
    EXPECT_EQ(Combine("http://a/b?q#frag", ""), "http://a/b?q");
    EXPECT_EQ(Combine("http://a", "g"), "http://a/g");
}

TEST(Url, BytesAreNeverEncodedOrDecoded) {
    const std::string base = "http://host/dir/page.htm";
    EXPECT_EQ(Combine(base, "my pics/a b.gif"), "http://host/dir/my pics/a b.gif");
    EXPECT_EQ(Combine(base, "caf\xC3\xA9/\xE4\xB8\xAD.gif?q=\xE9"), "http://host/dir/caf\xC3\xA9/\xE4\xB8\xAD.gif?q=\xE9");
    EXPECT_EQ(Combine(base, "a%20b%zz%"), "http://host/dir/a%20b%zz%");
    // An encoded dot is not a dot segment; it is just three bytes.
    EXPECT_EQ(Combine(base, "%2e%2E/x"), "http://host/dir/%2e%2E/x");
    EXPECT_EQ(Combine("http://h\xC3\xA9st/d/p", "x"), "http://h\xC3\xA9st/d/x");
    EXPECT_EQ(Fields("http://host/a b/%41\xFF.htm?x y#z%"), "http|||host|0|/a b/%41\xFF.htm|x y|z%");
}

TEST(Url, CaseOfSchemeAndHostOnly) {
    EXPECT_EQ(Combine("HTTP://WWW.Example.COM/Dir/Page.HTM", "Pics/A.GIF"), "http://www.example.com/Dir/Pics/A.GIF");
    EXPECT_EQ(Combine("http://a/Dir/p", "HTTP:Img.GIF"), "http://a/Dir/Img.GIF");
    EXPECT_EQ(Combine("http://a/", "HTTPS://Other.Test/Y.gif"), "https://other.test/Y.gif");
    EXPECT_EQ(Combine("http://a/", "//User:PW@CDN.Test:81/X.css"), "http://User:PW@cdn.test:81/X.css");
    EXPECT_EQ(Fields("Http://Joe:Secret@Host.Example/Path?Q#F"), "http|Joe|Secret|host.example|0|/Path|Q|F");
}

TEST(Url, SchemesPortsAndNetworkPaths) {
    EXPECT_EQ(Combine("http://host:8080/dir/page.htm", "img/a.gif"), "http://host:8080/dir/img/a.gif");
    EXPECT_EQ(Combine("https://host/dir/page.htm", "../b.htm"), "https://host/b.htm");
    EXPECT_EQ(Combine("https://host/dir/page.htm", "//cdn.test/x.css"), "https://cdn.test/x.css");
    EXPECT_EQ(Combine("https://host/dir/page.htm", "http://other/y.gif"), "http://other/y.gif");
    EXPECT_EQ(Combine("https://host/p", "javascript:go('a/../b')"), "javascript:go('a/../b')");
    EXPECT_EQ(Combine("ftp://host/pub/", "f.txt"), "ftp://host/pub/f.txt");

    // Default ports read as 0 and are left out when rebuilt.
    for (const auto& c : Cases{{"http://host:8080/p", "http://host:8080/p"}, {"http://host:80/p", "http://host/p"},
                               {"https://host:443/p", "https://host/p"}, {"https://host:80/p", "https://host:80/p"},
                               {"ftp://host:21/p", "ftp://host/p"}, {"http://host:/p", "http://host/p"},
                               {"http://[::1]:8080/x", "http://[::1]:8080/x"}})
        EXPECT_EQ(url::BuildUrl(Crack(c.first)), c.second);
    EXPECT_EQ(Crack("http://host:80/p").m_nPort, 0);
    EXPECT_EQ(Fields("http://[::1]:8080/x"), "http|||[::1]|8080|/x||");
}

TEST(Url, CrackCanonicalisesAndBuildRoundTrips) {
    const char* u = "http://user:pa:ss@HOST:8080/a/./b/../c/?q#f";
    EXPECT_EQ(Fields(u), "http|user|pa:ss|host|8080|/a/c/|q|f");
    // Credentials stay out of the rebuilt URL.
    EXPECT_EQ(url::BuildUrl(Crack(u)), "http://host:8080/a/c/?q#f");
    EXPECT_EQ(Fields("https://u@h:443"), "https|u||h|0|/||");
    EXPECT_EQ(url::BuildUrl(Crack("mailto:someone@example.test")), "mailto:someone@example.test");
}

TEST(Url, BackslashesInSpecialSchemes) {
    const std::string base = "http://host/dir/sub/page.htm";
    EXPECT_EQ(Combine(base, "..\\img\\a.gif"), "http://host/dir/img/a.gif");
    EXPECT_EQ(Combine(base, "\\\\other\\x.gif"), "http://other/x.gif");
    EXPECT_EQ(Combine(base, "\\top.gif"), "http://host/top.gif");
    // Only the path: a query or fragment keeps its backslashes.
    EXPECT_EQ(Combine(base, "a\\b?c\\d#e\\f"), "http://host/dir/sub/a/b?c\\d#e\\f");
    EXPECT_EQ(Combine("http:\\\\Host\\d\\p.htm", "x.gif"), "http://host/d/x.gif");
    EXPECT_EQ(Combine("file:///home/u/p.htm", "pics\\a.gif"), "file:///home/u/pics/a.gif");
    EXPECT_EQ(Combine("foo://host/d/p", "a\\b"), "foo://host/d/a\\b");
}

TEST(Url, FileUrlsAndLocalPaths) {
    EXPECT_EQ(Fields("file:///home/u/p.htm"), "file||||0|/home/u/p.htm||");
    EXPECT_EQ(Fields("file://localhost/home/u/p.htm"), "file||||0|/home/u/p.htm||");
    EXPECT_EQ(Combine("file:///home/u/p.htm", "img/a.gif"), "file:///home/u/img/a.gif");
    EXPECT_EQ(Combine("file:/home/u/p.htm", "a.gif"), "file:///home/u/a.gif");
    EXPECT_EQ(url::BuildUrl(Crack("file:5:/x")), "file:///5:/x");
    EXPECT_EQ(Combine("http://h/", "file:C:/x/../y.gif"), "file://C:/y.gif");

    // A plain path is a base too, and '?' / '#' are part of its file name.
    EXPECT_EQ(Fields("/home/u/dir/../C#?/page.htm"), "file||||0|/home/u/C#?/page.htm||");
    EXPECT_EQ(Combine("/home/u/dir/page.htm", "../b.htm"), "file:///home/u/b.htm");
    EXPECT_EQ(Combine("/home/u/dir/page.htm", "/etc/x.css"), "file:///etc/x.css");
    EXPECT_EQ(Combine("/home/u/dir/page.htm", "http://other/y.gif"), "http://other/y.gif");
    // A Linux file name may hold a backslash; only the reference is lenient.
    EXPECT_EQ(Combine("/home/u/a\\b/page.htm", "c\\d.gif"), "file:///home/u/a\\b/c/d.gif");

    // Drive paths, in all their spellings, keep the drive as their root.
    for (const char* base : {"file://C:/x/p.htm", "file:///C:/x/p.htm", "C:\\x\\p.htm", "C:/x/p.htm"}) {
        EXPECT_EQ(Fields(base), "file||||0|C:/x/p.htm||") << base;
        EXPECT_EQ(url::BuildUrl(Crack(base)), "file://C:/x/p.htm") << base;
        EXPECT_EQ(Combine(base, "img/a.gif"), "file://C:/x/img/a.gif") << base;
        EXPECT_EQ(Combine(base, "../../../y.gif"), "file://C:/y.gif") << base;
        EXPECT_EQ(Combine(base, "/z.gif"), "file://C:/z.gif") << base;
        EXPECT_EQ(Combine(base, "//C:/w.gif"), "file://C:/w.gif") << base;
    }
    EXPECT_EQ(Combine("file://C:", "a.gif"), "file://C:/a.gif");
    EXPECT_EQ(Combine("http://host/p.htm", "D:\\pics\\a.gif"), "file://D:/pics/a.gif");
    EXPECT_EQ(Combine("http://host/p.htm", "c:x"), "c:x");
}

TEST(Url, TypedFileAddressesNameAbsolutePaths) {
    const Cases good = {
        {"file:///home/u/p.htm", "/home/u/p.htm"},
        {"FILE:///home/u/p.htm", "/home/u/p.htm"},
        {"file://localhost/home/u/p.htm", "/home/u/p.htm"},
        {"file://LocalHost/home/u/p.htm", "/home/u/p.htm"},
        {"file:/tmp/x.txt", "/tmp/x.txt"},
        {"file:////srv//a.htm", "/srv//a.htm"},
        {"file:///home/u/My%20Pages/%e4%b8%ad.htm", "/home/u/My Pages/\xE4\xB8\xAD.htm"},
        {"file:///home/u/100%25%zz.htm", "/home/u/100%%zz.htm"},
        {"file:///home/u/p.htm?x=1#top", "/home/u/p.htm"},
        {"file:///C:/page.htm", "C:/page.htm"},
        {"file://C:/page.htm", "C:/page.htm"},
    };
    for (const auto& c : good) {
        std::string path = "<failed>";
        EXPECT_TRUE(url::FileUrlToPath(c.first, path)) << c.first;
        EXPECT_EQ(path, c.second) << c.first;
    }
    // What names no file of this computer leaves the path alone.
    for (const char* bad : {"file:p.htm", "file:", "file://", "file:///", "file:///home/u/",
                            "file://server/share/a.htm", "file:///home/u/a%00.htm", "http://h/p.htm", "/home/u/p.htm",
                            "fil"}) {
        std::string path = "kept";
        EXPECT_FALSE(url::FileUrlToPath(bad, path)) << bad;
        EXPECT_EQ(path, "kept") << bad;
    }
}

TEST(Url, TypedWebAddresses) {
    for (const char* good : {"HTTPS://Example.org", "ftp://h/f.txt", "http://[::1]:8080/", "http://h/my page.htm"})
        EXPECT_TRUE(url::IsWebAddress(good)) << good;
    for (const char* bad : {"not a web address at all", "example.org", "http://", "http://a b/", "http://a<b>/",
                            "mailto:u@h", "file:///p.htm", "/home/u/p.htm", "http://h:99999/", ""})
        EXPECT_FALSE(url::IsWebAddress(bad)) << bad;
}

TEST(Url, LengthLimit) {
    const std::string base = "http://h/";  // 9 characters
    std::string out = "unchanged";
    EXPECT_TRUE(url::CombineUrl(base, std::string(url::kMaxUrlLength - 9, 'x'), out));
    EXPECT_EQ(out.size(), url::kMaxUrlLength);
    out = "unchanged";
    EXPECT_FALSE(url::CombineUrl(base, std::string(url::kMaxUrlLength - 8, 'x'), out));
    EXPECT_EQ(out, "unchanged");
    // What counts is the result: dot segments may shrink a long reference.
    std::string dots;
    for (int i = 0; i < 600; ++i) dots += "a/../";
    EXPECT_EQ(Combine(base, dots + "g"), "http://h/g");
}

TEST(Url, GarbageIsRejectedWithoutHarm) {
    url::CUrlParts p;
    for (const char* bad : {"", "http://", "http:", "https:///x", "::::", ":", "//host/x", "relative/x", "?q",
                            "#f", "http://[::1/x", "http://[::1]x/", "http://h:x/", "http://h:99999/",
                            "http://h:0/", "http://h:80:80/", "file://:80/C:/x", "1http://h/"})
        EXPECT_FALSE(url::CrackUrl(bad, p)) << bad;

    std::string out = "unchanged";
    EXPECT_FALSE(url::CombineUrl("", "x", out));
    EXPECT_FALSE(url::CombineUrl("::::", "x", out));
    EXPECT_FALSE(url::CombineUrl("http://", "x", out));
    EXPECT_FALSE(url::CombineUrl("http://h/", "//", out));
    EXPECT_FALSE(url::CombineUrl("http://h/", "http://h:port/", out));
    EXPECT_FALSE(url::CombineUrl("http://h/", "https:x", out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(Combine("http://a/b/c", "::::"), "http://a/b/::::");

    // Whatever combines must crack again: the scanner relies on it.
    const std::vector<std::string> pieces = {"", "http://", "//", "/", "\\", "..", ".", "?", "#", ":", "@",
                                             "[", "]", "C:", "file:", "h", "%", "\xFF", ":80"};
    const std::vector<std::string> bases = {"http://a/b/c", "file:///x/y", "/x/y", "C:\\x\\y", "mailto:z"};
    for (const auto& base : bases)
        for (const auto& a : pieces)
            for (const auto& b : pieces)
                for (const auto& c : pieces) {
                    const std::string ref = a + b + c;
                    std::string r;
                    if (url::CombineUrl(base, ref, r)) {
                        EXPECT_TRUE(url::CrackUrl(r, p)) << base << " + " << ref << " = " << r;
                    }
                }

    const std::string huge(1 << 20, '/');
    EXPECT_FALSE(url::CrackUrl("http:" + huge, p));
    EXPECT_FALSE(url::CombineUrl("http://h/", "x" + huge + "../", out));
    std::string manyDots;
    for (int i = 0; i < 200000; ++i) manyDots += "../";
    EXPECT_EQ(Combine("http://h/a/b", manyDots), "http://h/");
}
