#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

// Splits overlapping polygons into the faces of the planar subdivision they
// form. Coordinates are 24.8 fixed point (256 is one unit).
class PlanarGraph {
public:
    struct Point {
        int32_t x = 0;
        int32_t y = 0;
        bool operator==(const Point&) const = default;
    };

    struct Vertex;

    struct End {
        Vertex* other = nullptr;
        bool outgoing = false;
        bool visited = false;
    };

    struct Vertex {
        Point point;
        std::vector<Vertex*> next; // ends of the edges added from this vertex
        std::vector<End> ends; // filled by buildEdges
    };

    using Cycle = std::vector<Point>;

    PlanarGraph();
    ~PlanarGraph();
    PlanarGraph(const PlanarGraph&) = delete;
    PlanarGraph& operator=(const PlanarGraph&) = delete;

    Vertex* vertex(Point p);
    void addEdge(Point from, Point to);
    void addPolygon(const std::vector<Point>& pts);
    void buildEdges();

    // The face walk; a walk that does not close reports on standard output
    // (or on the given stream).
    std::vector<Cycle> cycles();
    std::vector<Cycle> cycles(std::ostream& log);

    static int area(const std::vector<Point>& pts);

    void dump() const;
    void dump(std::ostream& out) const;

    const std::vector<std::unique_ptr<Vertex>>& vertices() const { return m_vertices; }

private:
    std::vector<std::unique_ptr<Vertex>> m_vertices;
};

std::ostream& operator<<(std::ostream& out, const PlanarGraph::Point& p);
