Caligari V00.01ALH             
Grou V0.00 Id 1 Parent 0 Size 00000106
Name Group
center 0 0 0
x axis 1 0 0
y axis 0 1 0
z axis 0 0 1
Transform
0 -1 0 0
1 0 0 0
0 0 1 1
0 0 0 1
PolH V0.08 Id 2 Parent 1 Size 00000536
Name Cube
center 0 0 0
x axis 1 0 0
y axis 0 1 0
z axis 0 0 1
Transform
1 0 0 5
0 1 0 0
0 0 1 0
0 0 0 1
World Vertices 8
0 0 0
1 0 0
1 1 0
0 1 0
0 0 1
1 0 1
1 1 1
0 1 1
Texture Vertices 4
0 0
1 0
1 1
0 1
Faces 6
Face verts 4 flags 0 mat 0
<0,0> <3,1> <2,2> <1,3> 
Face verts 4 flags 0 mat 0
<4,0> <5,1> <6,2> <7,3> 
Face verts 4 flags 0 mat 0
<0,0> <1,1> <5,2> <4,3> 
Face verts 4 flags 0 mat 0
<1,0> <2,1> <6,2> <5,3> 
Face verts 4 flags 0 mat 0
<2,0> <3,1> <7,2> <6,3> 
Face verts 4 flags 0 mat 0
<3,0> <0,1> <4,2> <7,3> 
DrawFlags 0
Mat1 V0.06 Id 3 Parent 2 Size 00000143
mat# 0
shader: phong  facet: auto32
rgb 0.8,0.8,0.8
alpha 1  ka 0.1  ks 0.1  exp 0  ior 1
texture: 9brick.jpg
offset 0,0  repeats 1,1  flags 2
END  V1.00 Id 0 Parent 0 Size       0
