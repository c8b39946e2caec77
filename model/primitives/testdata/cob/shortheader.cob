Caligari V00.01ALH
PolH V0.08 Id 1 Parent 0 Size 00000395
Name Tetra
center 0 0 0
x axis 1 0 0
y axis 0 1 0
z axis 0 0 1
Transform
1 0 0 5
0 1 0 0
0 0 1 0
0 0 0 1
World Vertices 4
0 0 0
2 0 0
0 2 0
0 0 2
Texture Vertices 3
0.25 0.75
0.5 0.125
1 0.5
Faces 4
Face verts 3 flags 0 mat 0
<0,0> <2,1> <1,2> 
Face verts 3 flags 0 mat 0
<0,1> <1,2> <3,0> 
Face verts 3 flags 0 mat 0
<1,2> <2,0> <3,1> 
Face verts 3 flags 0 mat 0
<2,0> <0,1> <3,2> 
DrawFlags 0
Mat1 V0.06 Id 2 Parent 1 Size 00000090
mat# 0
shader: phong  facet: auto32
rgb 0.8,0.8,0.8
alpha 1  ka 0.1  ks 0.1  exp 0  ior 1
END  V1.00 Id 0 Parent 0 Size       0
