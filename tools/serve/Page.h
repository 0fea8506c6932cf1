#pragma once
// The status page for the person at the till (tools/serve/page.html with its texts in Russian and
// English, tools/serve/page/*.json, built into the program): what keeps each register from
// selling, its paper, the shift's age counting to 24 hours, the last receipts printed and the last
// refused, from GET /registers with the token the page takes from its address's fragment.
namespace Orn::Tools::Serve {

const char* statusPage();

} // namespace Orn::Tools::Serve
