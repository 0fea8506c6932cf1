#pragma once
// The status page for the person at the till (tools/serve/page.html, built into the program):
// each register's state, paper, the shift's age counting to 24 hours and the last receipts, from
// GET /registers with the token the page takes from its address's fragment.
namespace norvex_tool::serve {

const char* statusPage();

} // namespace norvex_tool::serve
