#include "ServerFigures.h"

#include <cstdio>
#include <iterator>

namespace
{
// Every field of the figures, in the table's order, for both directions.
template <class Figures, class Visit> void EachField(Figures& f, Visit visit)
{
    for (const FigureRow& row : figureRows)
    {
        visit(f.*row.field);
    }
}
} // namespace

void PublishedFigures::Publish(const ServerFigures& figures)
{
    int at = 0;
    EachField(figures,
              [&](const uint64_t& value)
              {
                  fields[at].store(value, std::memory_order_relaxed);
                  ++at;
              });
}

ServerFigures PublishedFigures::Read() const
{
    ServerFigures figures;
    int at = 0;
    EachField(figures,
              [&](uint64_t& value)
              {
                  value = fields[at].load(std::memory_order_relaxed);
                  ++at;
              });
    return figures;
}

std::string SummariseFigures(const ServerFigures& figures)
{
    constexpr size_t rows = std::size(figureRows);
    std::string summary;
    for (int place = 1; place <= int(rows); ++place)
    {
        for (size_t at = 0; at < rows; ++at)
        {
            const FigureRow& row = figureRows[at];
            if (row.summaryPlace != place)
            {
                continue;
            }
            uint64_t value = figures.*row.field;
            if (row.summaryPlusNext && at + 1 < rows)
            {
                value += figures.*figureRows[at + 1].field;
            }
            char words[128];
            std::snprintf(words, sizeof(words), row.summaryWords,
                          static_cast<unsigned long long>(value));
            summary += words;
        }
    }
    return summary;
}
